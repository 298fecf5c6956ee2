#pragma once
// A YesNoDialog that answers from a script and remembers what it was asked.

#include <deque>
#include <string>
#include <vector>

#include "consent/yes_no_dialog.h"

namespace lumanor::agent {

class ScriptedDialog final : public YesNoDialog {
 public:
  explicit ScriptedDialog(std::deque<bool> answers) : answers_(std::move(answers)) {}

  bool ask(const platform::YesNoQuestion& question) override {
    asked.push_back(question);
    if (answers_.empty()) throw std::logic_error("unexpected question: " + question.title);
    const bool answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::vector<platform::YesNoQuestion> asked;

 private:
  std::deque<bool> answers_;
};

}  // namespace lumanor::agent
