/*
 * Starts the program, then runs the answer-dialog script once per answer, in order, and finally
 * waits for the program; only the last answerer's result is kept.
 */
#include "answer_dialog.h"

namespace lumanor::e2e {

AnsweredRun run_answering(std::vector<std::string> argv, const Environment& environment,
                          const std::vector<DialogAnswer>& answers) {
  ChildProcess program(std::move(argv), environment);
  AnsweredRun run;
  for (const auto& answer : answers) {
    const char* word = answer.answer == Answer::yes ? "yes" : answer.answer == Answer::early_yes ? "early-yes" : "no";
    run.answerer = run_process({LUMANOR_ANSWER_DIALOG_PATH, answer.title, word}, environment);
    // A failed answer stops the remaining ones, but the program is still waited for.
    if (run.answerer.status != 0) break;
  }
  run.program = program.wait();
  return run;
}

}  // namespace lumanor::e2e
