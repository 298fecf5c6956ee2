"""C++ source as the compiler's first phases see it: comments gone, line splices joined, each
preprocessor directive one token. Enough of the language for the source checks in scripts/,
which must not be fooled by how code is laid out."""

import re
from dataclasses import dataclass

LEXEME = re.compile(
    r"""(?P<newline>\n)
    |(?P<space>[ \t\r\f\v]+)
    |(?P<comment>//[^\n]*|/\*.*?(?:\*/|\Z))
    |(?P<literal>(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)"
        |(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"?
        |(?:u8|[uUL])?'(?:\\.|[^'\\\n])*'?)
    |(?P<number>\.?\d(?:[eEpP][+-]|'?[\w.])*)
    |(?P<identifier>[A-Za-z_]\w*)
    |(?P<punctuator>\.\.\.|::|->|&&|\|\||==|!=|<=|>=|<<|\#\#|%:|.)""",
    re.S | re.X,
)
INCLUDE = re.compile(r'include(?:_next)?\s*(?:"([^"\n]*)"|<([^>\n]*)>|(.*))', re.S)


@dataclass
class Token:
    kind: str  # "directive", "identifier", "number", "literal" or "punctuator"
    text: str
    line: int


def tokenize(text, directives=True):
    """The tokens of a source text; with directives=False, of a macro's replacement, where `#`
    is an operator."""
    # Line splices go first, as in the compiler: `#\` + line feed + `include` is an include.
    text = text.replace("\\\r\n", "").replace("\\\n", "")
    tokens, line, line_start, directive = [], 1, True, None
    for lexeme in LEXEME.finditer(text):
        kind, value = lexeme.lastgroup, lexeme.group()
        if kind == "newline" and directive is not None:
            tokens.append(Token("directive", "".join(directive[1]).strip(), directive[0]))
            directive = None
        if kind in ("newline", "comment"):
            line += value.count("\n")
            line_start = line_start or kind == "newline"
            if directive is not None:
                directive[1].append(" ")
            continue
        if kind == "space":
            if directive is not None:
                directive[1].append(value)
            continue
        if directive is not None:
            directive[1].append(value)
        elif directives and line_start and value in ("#", "%:"):
            directive = (line, [])
        else:
            tokens.append(Token(kind, value, line))
        line += value.count("\n")  # raw strings
        line_start = False
    if directive is not None:
        tokens.append(Token("directive", "".join(directive[1]).strip(), directive[0]))
    return tokens


@dataclass
class Include:
    name: str | None  # None: the name comes from a macro
    quoted: bool
    line: int


def includes(text):
    """The include directives of a source text, however they are spelled."""
    found = []
    for token in tokenize(text):
        match = INCLUDE.fullmatch(token.text) if token.kind == "directive" else None
        if match:
            quoted, angled, _ = match.groups()
            name = quoted if quoted is not None else angled
            found.append(Include(name.strip() if name is not None else None, quoted is not None, token.line))
    return found
