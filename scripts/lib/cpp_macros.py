"""The macros of C++ sources, and their expansion in a token list: enough of the preprocessor
for the source checks in scripts/ to see what a macro hides. Conditionals are not followed (a
name defined twice takes one of its definitions), and the expansion is not rescanned with the
tokens after it."""

import re
from dataclasses import dataclass, replace

from cpp_tokens import Token, tokenize

OPENERS, CLOSERS = {"(", "[", "{"}, {")", "]", "}"}
DEFINE = re.compile(r"define\s+([A-Za-z_]\w*)(\([^)]*\))?(.*)", re.S)


@dataclass
class Macro:
    line: int
    parameters: list[str] | None  # None for an object-like macro
    replacement: list[Token]


def macros(tokens):
    """The macros that the directives among `tokens` define, by name."""
    found = {}
    for token in tokens:
        match = DEFINE.fullmatch(token.text) if token.kind == "directive" else None
        if match:
            name, parameters, replacement = match.groups()
            if parameters is not None:
                parameters = [parameter.strip() for parameter in parameters[1:-1].split(",") if parameter.strip()]
            found[name] = Macro(token.line, parameters, tokenize(replacement, directives=False))
    return found


def expand(tokens, known, hidden=frozenset()):
    """`tokens` with each use of a known macro replaced by its expansion, at the line of the use."""
    expanded, at = [], 0
    while at < len(tokens):
        token = tokens[at]
        macro = known.get(token.text) if token.kind == "identifier" and token.text not in hidden else None
        called = macro is not None and macro.parameters is not None
        if macro is None or (called and [following.text for following in tokens[at + 1 : at + 2]] != ["("]):
            expanded.append(token)
            at += 1
            continue
        arguments = {}
        at += 1
        if macro.parameters is not None:
            values, at = arguments_of(tokens, at)
            arguments = bind(macro.parameters, [expand(value, known, hidden) for value in values])
        body = substitute(macro.replacement, arguments, token.line)
        expanded += expand(body, known, hidden | {token.text})
    return expanded


def arguments_of(tokens, at):
    """The arguments of a call whose `(` is at `at`, and the index after its `)`."""
    values, current, depth = [], [], 0
    for at in range(at, len(tokens)):
        text = tokens[at].text
        if text in OPENERS:
            depth += 1
            if depth == 1:
                continue
        elif text in CLOSERS:
            depth -= 1
            if depth == 0:
                return values + [current], at + 1
        elif text == "," and depth == 1:
            values.append(current)
            current = []
            continue
        current.append(tokens[at])
    return values + [current], len(tokens)


def bind(parameters, values):
    arguments = dict(zip(parameters, values))
    if parameters and parameters[-1] == "...":
        rest = values[len(parameters) - 1 :]
        joined = [token for value in rest for token in value + [Token("punctuator", ",", 0)]][:-1]
        arguments["__VA_ARGS__"] = joined
    return arguments


def substitute(replacement, arguments, line):
    body, at = [], 0
    while at < len(replacement):
        token = replacement[at]
        if token.text == "#" and at + 1 < len(replacement) and replacement[at + 1].text in arguments:
            text = " ".join(part.text for part in arguments[replacement[at + 1].text])
            body.append(Token("literal", '"' + text.replace('"', '\\"') + '"', line))
            at += 2
            continue
        if token.text == "##" and body and at + 1 < len(replacement):
            right = arguments.get(replacement[at + 1].text, [replacement[at + 1]])
            pasted = tokenize(body.pop().text + (right[0].text if right else ""), directives=False)
            body += [replace(part, line=line) for part in pasted] + list(right[1:])
            at += 2
            continue
        body += arguments.get(token.text, [replace(token, line=line)])
        at += 1
    return body
