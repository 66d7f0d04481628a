#!/usr/bin/env python3
"""Makes the manual page from README.md, so that the two say the same.

    readme_to_man.py --version VERSION TEMPLATE README OUTPUT

TEMPLATE is the page's hand-written head and tail (docs/MorvelT_actual.1.in): @PROJECT_VERSION@ becomes
VERSION and the line @README_SECTIONS@ the README's marked parts, as roff of the man macros (tables for
tbl). In the README, a line

    <!-- man: SECTION -->

takes what follows into the manual's SECTION. A part that begins with a heading runs to the next heading
of the same or a higher level, its own subsections with it; one that begins with text runs to the next
heading. Either ends early at the next such marker. Lines from <!-- man: skip --> to <!-- man: end skip -->
stay out (the parts for Windows only). Parts of one SECTION join in the README's order, each after the
first under its README heading; the sections come in the order of man-pages(7), with the others after
OPTIONS in the README's order.

The Markdown read is the README's own: ATX headings, paragraphs, bullet and numbered lists (nested, with
paragraphs and code inside; a list whose every item begins "`NAME`...: " becomes tagged paragraphs),
fenced code, pipe tables, block quotes, code spans, bold, italic, links (their text, and the address of
one that leaves the README) and images (left out). Exit status 1, with a message naming the line, when
the README holds no marked part, a skip that does not end or a section's name not in capitals.
"""

import argparse
import re
import sys

MARKER = re.compile(r"^<!--\s*man:\s*(.*?)\s*-->\s*$")
SKIP, END_SKIP = "skip", "end skip"
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})(.*)$")
LIST_ITEM = re.compile(r"^( *)([-*+]|\d{1,9}[.)])( +|$)(.*)$")
TABLE_DELIMITER = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")
COMMENT = re.compile(r"^\s*<!--.*-->\s*$")
# man-pages(7)'s order; any other section goes after OPTIONS.
SECTION_ORDER = ["DESCRIPTION", "OPTIONS", None, "EXIT STATUS", "RETURN VALUE", "ERRORS", "ENVIRONMENT",
                 "FILES", "VERSIONS", "ATTRIBUTES", "STANDARDS", "HISTORY", "NOTES", "CAVEATS", "BUGS",
                 "EXAMPLES", "AUTHORS", "REPORTING BUGS", "COPYRIGHT"]


class ReadmeError(Exception):
    pass


# ---- The README's marked parts ----

class Part:
    def __init__(self, section, lines):
        self.section = section
        self.lines = lines


def code_fence_flags(lines):
    """For each line, whether it lies inside (or opens or closes) a fenced code block."""
    flags, fence = [], None
    for line in lines:
        match = FENCE.match(line)
        if fence is None:
            if match:
                fence = match.group(2)
                flags.append(True)
                continue
            flags.append(False)
        else:
            flags.append(True)
            if match and match.group(2)[0] == fence[0] and len(match.group(2)) >= len(fence) \
                    and not match.group(3).strip():
                fence = None
    return flags


def marked_parts(text):
    lines = text.split("\n")
    in_code = code_fence_flags(lines)

    def marker(i):
        match = None if in_code[i] else MARKER.match(lines[i])
        return match.group(1) if match else None

    def heading_level(i):
        match = None if in_code[i] else HEADING.match(lines[i])
        return len(match.group(1)) if match else None

    parts = []
    for start in range(len(lines)):
        section = marker(start)
        if section is None or section in (SKIP, END_SKIP):
            continue
        if not section or section != section.upper():
            raise ReadmeError(f"line {start + 1}: the manual's section {section!r} is not a name in capitals")
        first = start + 1
        while first < len(lines) and not lines[first].strip():
            first += 1
        if first == len(lines):
            raise ReadmeError(f"line {start + 1}: the marker for {section} is followed by nothing")
        own_level = heading_level(first)
        end = first + 1
        while end < len(lines):
            level, other = heading_level(end), marker(end)
            if other is not None and other not in (SKIP, END_SKIP):
                break
            if level is not None and (own_level is None or level <= own_level):
                break
            end += 1
        kept, skipping = [], None
        for i in range(first, end):
            said = marker(i)
            if said == SKIP:
                if skipping is not None:
                    raise ReadmeError(f"line {i + 1}: a skip inside the skip that began on line {skipping + 1}")
                skipping = i
            elif said == END_SKIP:
                if skipping is None:
                    raise ReadmeError(f"line {i + 1}: an end of a skip that did not begin")
                skipping = None
            elif skipping is None:
                kept.append(lines[i])
        if skipping is not None:
            raise ReadmeError(f"line {skipping + 1}: the skip does not end within its part")
        parts.append(Part(section, kept))
    if not parts:
        raise ReadmeError("no part of the README is marked for the manual (<!-- man: SECTION -->)")
    return parts


# ---- Blocks ----

def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def is_table_start(lines, i):
    return (lines[i].lstrip().startswith("|") and i + 1 < len(lines)
            and TABLE_DELIMITER.match(lines[i + 1]) is not None and "-" in lines[i + 1])


def starts_block(lines, i):
    """Whether line i begins a block that ends a paragraph before it."""
    line = lines[i]
    return (not line.strip() or HEADING.match(line) or FENCE.match(line) or COMMENT.match(line)
            or is_table_start(lines, i) or LIST_ITEM.match(line) or line.lstrip().startswith(">"))


def parse_blocks(lines):
    blocks, i = [], 0
    while i < len(lines):
        line = lines[i]
        if not line.strip() or COMMENT.match(line):
            i += 1
            continue
        heading = HEADING.match(line)
        if heading:
            blocks.append(("heading", len(heading.group(1)), heading.group(2)))
            i += 1
            continue
        fence = FENCE.match(line)
        if fence:
            opener, indent = fence.group(2), len(fence.group(1))
            code, i = [], i + 1
            while i < len(lines):
                close = FENCE.match(lines[i])
                if close and close.group(2)[0] == opener[0] and len(close.group(2)) >= len(opener) \
                        and not close.group(3).strip():
                    i += 1
                    break
                text = lines[i]
                code.append(text[min(indent, indent_of(text)):])
                i += 1
            blocks.append(("code", code))
            continue
        if is_table_start(lines, i):
            rows = [split_row(line)]
            i += 2
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(split_row(lines[i]))
                i += 1
            blocks.append(("table", rows))
            continue
        if LIST_ITEM.match(line):
            block, i = parse_list(lines, i)
            blocks.append(block)
            continue
        if line.lstrip().startswith(">"):
            quoted = []
            while i < len(lines) and lines[i].lstrip().startswith(">"):
                quoted.append(re.sub(r"^\s*> ?", "", lines[i]))
                i += 1
            blocks.append(("quote", parse_blocks(quoted)))
            continue
        text = [line.strip()]
        i += 1
        while i < len(lines) and not starts_block(lines, i):
            text.append(lines[i].strip())
            i += 1
        blocks.append(("paragraph", "\n".join(text)))
    return blocks


def parse_list(lines, i):
    first = LIST_ITEM.match(lines[i])
    list_indent = len(first.group(1))
    ordered = first.group(2)[0].isdigit()
    items = []
    while i < len(lines):
        match = LIST_ITEM.match(lines[i])
        if not match or len(match.group(1)) != list_indent or match.group(2)[0].isdigit() != ordered:
            break
        content_indent = len(match.group(1)) + len(match.group(2)) + max(1, len(match.group(3)))
        body = [match.group(4)]
        i += 1
        while i < len(lines):
            line = lines[i]
            if not line.strip():
                # A blank line goes on with the item only when an indented line follows it.
                after = i + 1
                while after < len(lines) and not lines[after].strip():
                    after += 1
                if after < len(lines) and indent_of(lines[after]) >= content_indent:
                    body.extend([""] * (after - i))
                    i = after
                    continue
                break
            if indent_of(line) >= content_indent:
                body.append(line[content_indent:])
            elif body[-1].strip() and not starts_block(lines, i):
                body.append(line.strip())  # a lazy continuation of the item's paragraph
            else:
                break
            i += 1
        items.append((match.group(2), parse_blocks(body)))
        # Items of one list may stand apart by blank lines.
        after = i
        while after < len(lines) and not lines[after].strip():
            after += 1
        following = LIST_ITEM.match(lines[after]) if after < len(lines) else None
        if following and len(following.group(1)) == list_indent and following.group(2)[0].isdigit() == ordered:
            i = after
    return ("list", ordered, items), i


def split_row(line):
    """A table row's cells: split at each | outside code spans and not escaped."""
    cells, cell, i, text = [], "", 0, line.strip()
    if text.startswith("|"):
        text = text[1:]
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] == "|":
            cell += "|"
            i += 2
            continue
        if c == "`":
            run = len(text[i:]) - len(text[i:].lstrip("`"))
            close = text.find("`" * run, i + run)
            while close != -1 and text[close + run:close + run + 1] == "`":
                close = text.find("`" * run, close + run + 1)
            if close != -1:
                cell += text[i:close + run]
                i = close + run
                continue
        if c == "|":
            cells.append(cell.strip())
            cell = ""
        else:
            cell += c
        i += 1
    if cell.strip():
        cells.append(cell.strip())
    return cells


# ---- Inline text ----

PUNCTUATION = set("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")


def find_closing(text, start, delimiter):
    """Where delimiter next stands in text from start, code spans passed over; -1 when nowhere."""
    i = start
    while i < len(text):
        if text[i] == "\\":
            i += 2
            continue
        if text[i] == "`":
            end = code_span_end(text, i)
            if end != -1:
                i = end
                continue
        if text.startswith(delimiter, i):
            return i
        i += 1
    return -1


def code_span_end(text, i):
    run = len(text[i:]) - len(text[i:].lstrip("`"))
    j = i + run
    while True:
        close = text.find("`" * run, j)
        if close == -1:
            return -1
        close_run = len(text[close:]) - len(text[close:].lstrip("`"))
        if close_run == run:
            return close + run
        j = close + close_run


def matching_bracket(text, i):
    depth, j = 0, i
    while j < len(text):
        if text[j] == "\\":
            j += 2
            continue
        if text[j] == "`":
            end = code_span_end(text, j)
            if end != -1:
                j = end
                continue
        if text[j] == "[":
            depth += 1
        elif text[j] == "]":
            depth -= 1
            if depth == 0:
                return j
        j += 1
    return -1


def parse_inline(text):
    """Nodes: ("text", s), ("code", s), ("strong", nodes), ("em", nodes)."""
    nodes, plain, i = [], "", 0

    def flush():
        nonlocal plain
        if plain:
            nodes.append(("text", plain))
            plain = ""

    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in PUNCTUATION:
            plain += text[i + 1]
            i += 2
            continue
        if c == "`":
            end = code_span_end(text, i)
            if end != -1:
                run = len(text[i:]) - len(text[i:].lstrip("`"))
                code = text[i + run:end - run].replace("\n", " ")
                if len(code) > 1 and code.startswith(" ") and code.endswith(" ") and code.strip():
                    code = code[1:-1]
                flush()
                nodes.append(("code", code))
                i = end
                continue
            run = len(text[i:]) - len(text[i:].lstrip("`"))
            plain += text[i:i + run]
            i += run
            continue
        if c == "!" and text.startswith("![", i):
            close = matching_bracket(text, i + 1)
            if close != -1 and text[close + 1:close + 2] == "(":
                end = text.find(")", close)
                if end != -1:
                    i = end + 1
                    continue
        if c == "[":
            close = matching_bracket(text, i)
            if close != -1 and text[close + 1:close + 2] == "(":
                end = text.find(")", close)
                if end != -1:
                    flush()
                    nodes.extend(parse_inline(text[i + 1:close]))
                    address = text[close + 2:end].strip().split()[0] if text[close + 2:end].strip() else ""
                    if re.match(r"^[a-z][a-z0-9+.-]*:", address) and address != text[i + 1:close]:
                        nodes.append(("text", " <"))
                        nodes.append(("address", address))
                        nodes.append(("text", ">"))
                    i = end + 1
                    continue
        if c == "<":
            auto = re.match(r"<([a-z][a-z0-9+.-]*:[^\s<>]*)>", text[i:])
            if auto:
                flush()
                nodes.append(("address", auto.group(1)))
                i += auto.end()
                continue
        if text.startswith("**", i) or text.startswith("__", i):
            delimiter = text[i:i + 2]
            close = find_closing(text, i + 2, delimiter)
            if close > i + 2 and not text[i + 2].isspace():
                flush()
                nodes.append(("strong", parse_inline(text[i + 2:close])))
                i = close + 2
                continue
        if c in "*_" and i + 1 < len(text) and not text[i + 1].isspace():
            word_start = i == 0 or not (text[i - 1].isalnum())
            if c == "*" or word_start:
                close = find_closing(text, i + 1, c)
                while close != -1 and c == "_" and close + 1 < len(text) and text[close + 1].isalnum():
                    close = find_closing(text, close + 1, c)
                if close > i + 1 and not text[close - 1].isspace():
                    flush()
                    nodes.append(("em", parse_inline(text[i + 1:close])))
                    i = close + 1
                    continue
        plain += c
        i += 1
    flush()
    return nodes


def escape(text, code, filled=True):
    """roff for literal text: the escape character, minus signs, characters outside ASCII. Code in filled
    text is never hyphenated, and may break after a "/" (a long path or URL in a narrow table column)."""
    breaks = code and filled
    out = ["\\%"] if breaks else []
    for i, c in enumerate(text):
        if breaks and c in " \n":
            out.append(c + "\\%")
        elif breaks and c == "/" and i and (text[i - 1].isalnum() or text[i - 1] in "._-") \
                and text[i + 1:i + 2].isalnum():
            out.append("/\\:")
        elif c == "\\":
            out.append("\\e")
        elif c == "-":
            # In code every hyphen is a minus, so that what a reader copies runs; in prose only the one that
            # begins an option's name.
            previous = text[i - 1] if i else " "
            out.append("\\-" if code or previous in " (\n/\"'" or previous == "-" else "-")
        elif ord(c) > 127:
            out.append(f"\\[u{ord(c):04X}]")
        elif c == "\t" and filled:
            out.append(" ")
        else:
            out.append(c)
    return "".join(out)


FONTS = {(False, False): "R", (True, False): "B", (False, True): "I", (True, True): "BI"}


def font_escape(font):
    return f"\\f{font}" if len(font) == 1 else f"\\f({font}"


def render_inline(text):
    """The roff for one paragraph or cell, its lines as the README broke them, in the roman font at its end."""
    out, state = [], ["R"]

    def put(s, bold, italic, code):
        font = FONTS[(bold, italic)]
        if font != state[0]:
            out.append(font_escape(font))
            state[0] = font
        out.append(escape(s, code))

    def walk(nodes, bold, italic):
        for node in nodes:
            kind = node[0]
            if kind == "text":
                put(node[1], bold, italic, False)
            elif kind == "code":
                put(node[1], True, italic, True)
            elif kind == "address":
                put(node[1], bold, True, True)
            elif kind == "strong":
                walk(node[1], True, italic)
            elif kind == "em":
                walk(node[1], bold, True)

    walk(parse_inline(text), False, False)
    if state[0] != "R":
        out.append("\\fR")
    return roff_lines(no_hyphenation_from_word_start("".join(out)))


def no_hyphenation_from_word_start(text):
    """\\% keeps a word whole only at the word's start; within it, it would be a place to hyphenate. So a
    code span that begins inside a word ("(`.STEM.exe`)") moves it to the start of that word."""
    words = re.split(r"([ \n])", text)
    for index, word in enumerate(words):
        if "\\%" in word[1:]:
            words[index] = "\\%" + word.replace("\\%", "")
    return "".join(words)


def roff_lines(text):
    """Text lines that roff reads as text: none empty, none that begins with a control character or a blank."""
    lines = []
    for line in text.split("\n"):
        line = line.strip()
        if not line:
            continue
        if line[0] in ".'":
            line = "\\&" + line
        lines.append(line)
    return lines


def plain_text_of(text):
    """The text of inline Markdown without its marks, for headings and the widths of tables' cells."""
    return plain_text_of_nodes(parse_inline(text))


def plain_text_of_nodes(nodes):
    return "".join(n[1] if n[0] in ("text", "code", "address") else plain_text_of_nodes(n[1]) for n in nodes)


# ---- roff ----

def render_blocks(blocks, top_level_heading):
    out = []
    for block in blocks:
        kind = block[0]
        if kind == "heading":
            if block[1] > top_level_heading:
                out += [".SS", *roff_lines(escape(plain_text_of(block[2]), False))]
        elif kind == "paragraph":
            out += [".PP", *render_inline(block[1])]
        elif kind == "code":
            out += [".PP", ".RS 4", ".EX"]
            for line in block[1]:
                text = escape(line, True, filled=False)
                out.append("\\&" + text if text[:1] in (".", "'") or not text else text)
            out += [".EE", ".RE"]
        elif kind == "table":
            out += render_table(block[1])
        elif kind == "list":
            out += render_list(block[1], block[2])
        elif kind == "quote":
            out += [".RS 4", *render_blocks(block[1], 6), ".RE"]
    return out


def render_list(ordered, items):
    out = []
    tags = [tag_of(item) for _, item in items] if not ordered else [None]
    tagged = all(tag is not None for tag in tags)
    for number, (marker, blocks) in enumerate(items, 1):
        if tagged:
            tag, blocks = tag_of(blocks)
            out += [".TP 4", *render_inline(tag)]
            indent = 4
        elif ordered:
            out.append(f".IP {int(marker[:-1]) if marker[:-1].isdigit() else number}. 4")
            indent = 4
        else:
            out.append(".IP \\(bu 2")
            indent = 2
        if blocks and blocks[0][0] == "paragraph":
            out += render_inline(blocks[0][1])
            blocks = blocks[1:]
        if blocks:
            out += [f".RS {indent}", *render_blocks(blocks, 6), ".RE"]
    return out


def tag_of(blocks):
    """For an item that begins with code and a colon ("`--help`: prints ..."), the tag and what follows it;
    None for any other item. A list whose every item has one becomes tagged paragraphs."""
    if not blocks or blocks[0][0] != "paragraph" or not blocks[0][1].startswith("`"):
        return None
    text = blocks[0][1]
    colon = find_closing(text, 0, ": ")
    if colon == -1 or colon > 60 or "\n" in text[:colon]:
        return None
    return text[:colon], [("paragraph", text[colon + 2:])] + blocks[1:]


SHORT_CELL = 20
# A page's text on a terminal of 80 columns: man's line length there less the indent of a section's text.
TERMINAL_TEXT_WIDTH = 71


def unbreakable_words(cell):
    """The parts of a cell's text that a line cannot break, as escape() lets code break after a "/"."""
    return [""] + re.split(r"\s+|(?<=[\w.-]/)(?=\w)", plain_text_of(cell))


def render_table(rows):
    columns = max(len(row) for row in rows)
    rows = [row + [""] * (columns - len(row)) for row in rows]
    # A column of short cells keeps its width; the others share what is left, their cells filled as text
    # blocks.
    short = [max(len(plain_text_of(row[c])) for row in rows) <= SHORT_CELL for c in range(columns)]
    kinds = ["l" if is_short else "lx" for is_short in short]
    widths = []
    # What each wide column gets on a terminal of 80 columns: the line less the short columns and the gaps.
    shares = TERMINAL_TEXT_WIDTH - 3 * (columns - 1) - sum(
        max(len(plain_text_of(row[c])) for row in rows) for c in range(columns) if short[c])
    share = shares // max(1, short.count(False))
    for c in range(columns):
        # A word longer than that (a URL) sets its column's least width, measured in bold on the device, so
        # that it never has to stand out of it. Only then: a column so set no longer grows with the line.
        words = sorted({word for row in rows for word in unbreakable_words(row[c])}, key=len, reverse=True)
        if not short[c] and len(words[0]) > share:
            register = f"morvel-width{c}"
            widths.append(f".nr {register} 0")
            for word in words[:8]:
                widths.append(f".nr {register} \\n[{register}]>?\\w'\\fB{escape(word, True, filled=False)}\\fR'u")
            kinds[c] += f"w(\\n[{register}]u)"
    out = [".PP", *widths, ".TS", "tab(\t) nokeep;", " ".join(k.replace("l", "lB", 1) for k in kinds),
           " ".join(kinds) + "."]
    for index, row in enumerate(rows):
        cells = []
        for c, cell in enumerate(row):
            lines = render_inline(cell) or ["\\&"]
            cells.append(" ".join(lines) if short[c] else "T{\n" + "\n".join(lines) + "\nT}")
        out.append("\t".join(cells))
        if index == 0:
            out.append("_")
    out.append(".TE")
    return out


def render_parts(parts):
    sections = {}
    for part in parts:
        sections.setdefault(part.section, []).append(part)
    known = [name for name in SECTION_ORDER if name]
    others = [name for name in sections if name not in known]
    order = []
    for name in SECTION_ORDER:
        order += others if name is None else ([name] if name in sections else [])
    out = []
    for name in order:
        out += [".SH", name]
        for index, part in enumerate(sections[name]):
            blocks = parse_blocks(part.lines)
            level = 0
            if blocks and blocks[0][0] == "heading":
                level = blocks[0][1]
                if index == 0:
                    blocks = blocks[1:]
            out += render_blocks(blocks, level if index == 0 else level - 1)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("template")
    parser.add_argument("readme")
    parser.add_argument("output")
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    try:
        body = render_parts(marked_parts(readme))
    except ReadmeError as e:
        print(f"readme_to_man.py: {args.readme}: {e}", file=sys.stderr)
        return 1
    if template.count("@README_SECTIONS@\n") != 1:
        print(f"readme_to_man.py: {args.template} has no line @README_SECTIONS@, or more than one", file=sys.stderr)
        return 1
    # A character that the device lacks (a terminal in the C locale has no CJK or emoji) shows as its code;
    # so does every one on an ASCII terminal, whose own stand-ins ("ss" for "\u00df", "u" for "\u00fc") would
    # make the page's examples of names outside ASCII say something else.
    characters = sorted(set(re.findall(r"\\\[u([0-9A-F]{4,6})\]", "\n".join(body))))
    fallbacks = [line for c in characters for line in (f".if '\\*[.T]'ascii' .char \\[u{c}] <U+{c}>",
                                                        f".if !c\\[u{c}] .char \\[u{c}] <U+{c}>")]
    page = template.replace("@PROJECT_VERSION@", args.version)
    # Ragged right: a line that holds a long URL, or a table's narrow column, has too few words to spread.
    page = page.replace("@README_SECTIONS@\n", "\n".join([".ad l", *fallbacks, *body]) + "\n")
    with open(args.output, "w", encoding="ascii") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
