"""check-coroutines on planted examples: the forms g++ 12 miscompiles are refused at the line of
their co_await, however they are laid out; their safe forms and look-alikes pass."""

import importlib.machinery
import importlib.util
import pathlib
import subprocess

import pytest

CHECK = pathlib.Path(__file__).resolve().parents[1] / "check-coroutines"
_loader = importlib.machinery.SourceFileLoader("check_coroutines", str(CHECK))
check = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_coroutines", _loader))
_loader.exec_module(check)

REFUSED = {
    "braced argument": ('co_await client->first_message({limit, "closed", "late"});', check.BRACED_LIST),
    "empty braces for an argument": ("auto c = co_await connect(url, {}, 64);", check.BRACED_LIST),
    "json object": ('co_await send(socket, {{"type", "hello"}});', check.BRACED_LIST),
    "named type in braces": ('co_await take(Wait{5, "a"});', check.BRACED_LIST),
    "await inside a braced local": ("Streaming s{socket, steady_timer(co_await this_coro::executor)};",
                                    check.BRACED_LIST),
    "await inside a returned aggregate": ("co_return Negotiated{co_await negotiate(socket)};", check.BRACED_LIST),
    "await inside = {...}": ("Pair pair = {co_await first(), 2};", check.BRACED_LIST),
    "braces before the await": ("auto x = Point{1, 2}.x + co_await g();", check.BRACED_LIST),
    "spread over lines": ("co_await\n  send(\n    socket, {\n      1 } );", check.BRACED_LIST),
    "inside a lambda coroutine": ("auto task = [&]() -> awaitable<void> { co_await send({1}); };", check.BRACED_LIST),
    "conditional argument": ("co_await send(socket, closing ? stop_text() : frame_text());", check.CONDITIONAL),
    "conditional operand": ("co_await (closing ? stop() : frame());", check.CONDITIONAL),
    "conditional between awaits": ("auto text = closing ? co_await stop_text() : co_await frame_text();",
                                   check.CONDITIONAL),
    "init capture by copy": ("co_await async_initiate<T, void()>([state = state_](auto h) { h(); }, use_awaitable);",
                             check.COPYING_LAMBDA),
    "copy by default": ("co_await run([=] { return x; });", check.COPYING_LAMBDA),
    "copy of a name": ("co_await [p]() -> awaitable<void> { co_return; }();", check.COPYING_LAMBDA),
    "copy of this object": ("co_await run([*this] { return size; });", check.COPYING_LAMBDA),
    "braced list held by a macro": ('#define ARGUMENTS {limit, "closed"}\nco_await first_message(ARGUMENTS);',
                                    check.BRACED_LIST),
    "value built by a macro": ('#define WAIT_FOR(x) Wait{x, "a"}\nco_await take(WAIT_FOR(5));', check.BRACED_LIST),
    "conditional held by a macro": ("#define PICK(c) (c ? stop() : frame())\nco_await send(PICK(closing));",
                                    check.CONDITIONAL),
    "copying lambda held by a macro": ("#define LATER(v) [v] { return v; }\nco_await run(LATER(x));",
                                       check.COPYING_LAMBDA),
    "macro that awaits": ("#define AWAIT co_await\nAWAIT send(socket);", check.AWAITING_MACRO),
    "macro that pastes the keyword": ("#define AWAIT_ON(x) co_ ## await x\nAWAIT_ON(send(socket));",
                                      check.AWAITING_MACRO),
}

ALLOWED = {
    "value built first": 'const Wait wait{limit, "a", "b"};\nco_await client->first_message(wait);',
    "awaited first": "auto outcome = co_await negotiate(socket);\nco_return Negotiated{std::move(outcome)};",
    "reference captures": 'co_await (connect() && [&]() -> awaitable<json> { json m = {{"a", 1}}; co_return m; }());',
    "named lambda": "auto wait_room = [state = state_](auto h) { h(); };\nco_await async_initiate(wait_room, token);",
    "block after a condition": "if (co_await ready()) {\n  x = {1, 2};\n}",
    "loop over an await": "for (auto& item : co_await items()) {\n  use(Item{item});\n}",
    "structured binding": "auto& [a, b] = co_await pair(values[0]);",
    "braces in text": 'co_await send("{\\"a\\": 1}");\nco_await send(R"({"a": {}})");  // {x}',
    "statement after a braced one": "Wait wait{1};\nco_await take(wait);",
    "choice made first": "const auto text = closing ? stop_text() : frame_text();\nco_await send(socket, text);",
    "choice between statements": "if (closing) {\n  co_await stop();\n} else {\n  co_await frame();\n}",
    "assertion macro around an await": "#define CHECK_THAT(c) if (!(c)) { co_return; }\nCHECK_THAT(co_await ready());",
    "braced macro outside the await": "#define ORIGIN Point{0, 0}\nauto p = ORIGIN;\nco_await send(p);",
}

FRAMES = {
    "function": "awaitable<void> f() {{\n{}\n}}\n",
    "trailing return": "auto f() -> awaitable<void> {{\n{}\n}}\n",
    "member of a derived class": "struct S : Base<int> {{\n  awaitable<void> run() {{\n{}\n  }}\n}};\n",
    "after a constructor's braced members": "S::S() : a_{{1}}, b_{{2}} {{}}\nawaitable<void> S::run() {{\n{}\n}}\n",
}


def findings(code, frame):
    text = FRAMES[frame].format(code)
    return text, check.Source(text).findings()


@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("name", REFUSED)
def test_refused_at_the_line_of_its_await(name, frame):
    code, problem = REFUSED[name]
    text, found = findings(code, frame)
    line = text[: text.index("co_")].count("\n") + 1
    assert found == [(line, problem)]


@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("name", ALLOWED)
def test_safe_forms_pass(name, frame):
    assert findings(ALLOWED[name], frame)[1] == []


def test_the_command_names_each_file_and_line_outside_the_build(tmp_path):
    (tmp_path / "agent" / "src").mkdir(parents=True)
    (tmp_path / "agent" / "src" / "loop.cpp").write_text(FRAMES["function"].format("co_await send({1});"))
    (tmp_path / "agent" / "src" / "plain.cpp").write_text("int f() { return {}; }\n")
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "generated.cpp").write_text(FRAMES["function"].format("co_await send({1});"))
    result = subprocess.run([CHECK, tmp_path], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (1, f"agent/src/loop.cpp:2: {check.BRACED_LIST}\n")
    (tmp_path / "agent" / "src" / "loop.cpp").unlink()
    result = subprocess.run([CHECK, tmp_path], capture_output=True, text=True)
    assert (result.returncode, result.stdout) == (0, "coroutine patterns: ok\n")


def test_every_cpp_extension_is_read(tmp_path):
    suffixes = (".cpp", ".cc", ".cxx", ".c++", ".h", ".hpp", ".hh", ".hxx", ".ipp", ".inl")
    for suffix in suffixes:
        (tmp_path / f"loop{suffix}").write_text(FRAMES["function"].format("co_await send({1});"))
    result = subprocess.run([CHECK, tmp_path], capture_output=True, text=True)
    assert result.stdout.splitlines() == sorted(f"loop{suffix}:2: {check.BRACED_LIST}" for suffix in suffixes)


def test_a_macro_from_another_file_is_expanded_where_it_is_used(tmp_path):
    (tmp_path / "wait.hh").write_text("#pragma once\n#define ARGUMENTS {limit, 1}\n#define AWAIT co_await\n"
                                      "#define AWAIT_AGAIN AWAIT\n")
    (tmp_path / "loop.cxx").write_text('#include "wait.hh"\n' + FRAMES["function"].format(
        "co_await take(ARGUMENTS);\nAWAIT_AGAIN send(socket, {1});"))
    result = subprocess.run([CHECK, tmp_path], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stdout.splitlines() == [f"loop.cxx:3: {check.BRACED_LIST}", f"loop.cxx:4: {check.BRACED_LIST}",
                                          f"wait.hh:3: {check.AWAITING_MACRO}", f"wait.hh:4: {check.AWAITING_MACRO}"]
