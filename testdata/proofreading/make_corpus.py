#!/usr/bin/env python3
"""Builds the proofreading corpus from the documents and statutes of testdata/.

clean.tsv   kind<TAB>source<TAB>line: paragraphs as a Word document holds them
            (markdown headings, list markers and emphasis taken off, table rows
            split into cells), from contracts, work rules and statutes.
errors.tsv  class<TAB>text<TAB>start<TAB>wrong<TAB>corrected<TAB>source: a real
            sentence (corrected: the whole sentence as it should read) with one error put in by hand or by the rules below; start
            is the error's character offset in text.
written.tsv the hand-written cases (wrong kanji, conversion slips) merged in.

Run from this folder: python3 make_corpus.py (deterministic).
"""
import glob, html, os, random, re

ROOT = os.path.dirname(os.path.abspath(__file__))
TESTDATA = os.path.dirname(ROOT)
rng = random.Random(34)

CONTRACTS = ["documents/h13-contract-templates/contracts/*.md", "documents/keiyaku-css-sample/contract.md"]
WORK_RULES = ["documents/h13-contract-templates/regulations/*.md", "documents/tuqulore-employee-handbook/0*.md"]


def md_paragraphs(path):
    text = open(path, encoding="utf-8").read()
    if text.startswith("---"):
        end = text.find("\n---", 3)
        text = text[end + 4:] if end > 0 else text
    out = []
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("```") or re.fullmatch(r"[|:\- ]+", line) or line.startswith("<"):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")] if line.startswith("|") else [line]
        for cell in cells:
            cell = re.sub(r"^#+\s*", "", cell)
            cell = re.sub(r"^(?:[-*+]|\d+\.)\s+", "", cell)
            cell = re.sub(r"^>\s*", "", cell)
            cell = cell.replace("**", "").replace("`", "")
            cell = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", cell)
            cell = cell.replace("<br>", "").strip()
            if cell and re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", cell):
                out.append(cell)
    return out


def statute_sentences(path):
    xml = open(path, encoding="utf-8").read()
    return [html.unescape(re.sub(r"\s*\n\s*", "", re.sub(r"<[^>]+>", "", s))).strip() for s in re.findall(r"<Sentence[^>]*>(.*?)</Sentence>", xml, re.S)]


def files(patterns):
    out = []
    for p in patterns:
        out += sorted(glob.glob(os.path.join(TESTDATA, p)))
    return out


clean = []  # (kind, source, line)
for kind, patterns in (("contract", CONTRACTS), ("work_rules", WORK_RULES)):
    for f in files(patterns):
        rel = os.path.relpath(f, TESTDATA)
        for p in md_paragraphs(f):
            clean.append((kind, rel, p))
for f in sorted(glob.glob(os.path.join(TESTDATA, "statutes/*/*.xml"))):
    sentences = [s for s in statute_sentences(f) if s.strip()]
    step = max(1, len(sentences) // 100)
    rel = os.path.relpath(f, TESTDATA)
    for s in sentences[::step][:100]:
        clean.append(("statute", rel, s))

with open(os.path.join(ROOT, "clean.tsv"), "w", encoding="utf-8") as out:
    out.write("# kind\tsource\tline\n")
    for kind, src, line in clean:
        out.write(f"{kind}\t{src}\t{line}\n")

# Sentences errors are put into: whole sentences of the documents and statutes.
pool = [(src, line) for kind, src, line in clean if line.endswith("。") and 12 <= len(line) <= 90 and "\t" not in line]
rng.shuffle(pool)
KANJI = r"[\u4e00-\u9fff\u30a0-\u30ffー]"
errors = []  # (class, text, start, wrong, corrected, source)
used = set()


def take(cls, n, make):
    got = 0
    for src, line in pool:
        if got == n:
            break
        if (cls, line) in used:
            continue
        r = make(line)
        if r is None:
            continue
        text, start, wrong = r
        used.add((cls, line))
        errors.append((cls, text, start, wrong, line, src))
        got += 1


def doubled_particle(line):
    for p in ("を", "が", "は、", "の"):
        m = re.search(KANJI + re.escape(p) + (KANJI if p == "の" else ""), line)
        if m and rng.random() < 0.6:
            i = m.start() + 1
            w = p[0] + p[0]
            return line[:i] + p[0] + line[i:], i, w
    return None


PHRASES = ["について", "において", "に対して", "に関して", "に基づき", "として", "こと", "ため", "及び", "又は", "その他", "場合"]


def doubled_phrase(line):
    cands = [p for p in PHRASES if p in line]
    if not cands:
        return None
    p = rng.choice(cands)
    i = line.find(p)
    return line[:i] + p + line[i:], i, p + p


def inner_space(ch):
    def make(line):
        m = re.search(KANJI + "[はがを]", line)
        if not m:
            return None
        i = m.start() + 1
        return line[:i] + ch + line[i:], i, ch
    return make


def space_after_comma(line):
    m = re.search("[はがを]、", line)
    if not m:
        return None
    i = m.end()
    return line[:i] + "　" + line[i:], i, "　"


def end_space(line):
    return line + "　", len(line), "　"


def stray_markup(line):
    mark = rng.choice(["* ", "# ", "> ", "** ", "- "])
    return mark + line, 0, mark.strip()


def bold_markup(line):
    m = re.search(KANJI + "{2,}", line)
    if not m:
        return None
    return line[:m.start()] + "**" + line[m.start():], m.start(), "**"


def doubled_sentence(line):
    if line.count("。") != 1:
        return None
    return line + line, len(line), line


def lone_bracket(open_, close, opening, closing):
    """Rewrites the first short open_…close pair: the opening bracket becomes
    `opening` and the closing one `closing` ("" drops it); the error is the
    bracket left without its partner."""
    def make(line):
        m = re.search(open_ + r"([^（）「」]{1,20})" + close, line)
        if not m:
            return None
        t = line[:m.start()] + opening + m.group(1) + closing + line[m.end():]
        if closing:
            return t, m.start() + len(opening) + len(m.group(1)), closing
        return t, m.start(), opening
    return make


lone_half_close = lone_bracket("（", "）", "", ")")
lone_half_open = lone_bracket("（", "）", "(", "")
lone_full_open = lone_bracket("（", "）", "（", "")
lone_corner_open = lone_bracket("「", "」", "「", "")


take("doubled_particle", 16, doubled_particle)
take("doubled_phrase", 20, doubled_phrase)
take("ideographic_space", 10, inner_space("　"))
take("ideographic_space", 6, end_space)
take("ideographic_space", 6, space_after_comma)
take("halfwidth_space", 16, inner_space(" "))
take("stray_markup", 12, stray_markup)
take("stray_markup", 4, bold_markup)
take("unbalanced_bracket", 5, lone_half_close)
take("unbalanced_bracket", 4, lone_half_open)
take("unbalanced_bracket", 4, lone_full_open)
take("unbalanced_bracket", 3, lone_corner_open)
take("doubled_sentence", 8, doubled_sentence)

for line in open(os.path.join(ROOT, "written.tsv"), encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    cls, text, wrong, corrected = line.rstrip("\n").split("\t")
    errors.append((cls, text, text.index(wrong), wrong, text.replace(wrong, corrected, 1), "written"))

with open(os.path.join(ROOT, "errors.tsv"), "w", encoding="utf-8") as out:
    out.write("# class\ttext\tstart\twrong\tcorrected\tsource\n")
    for cls, text, start, wrong, corrected, src in errors:
        out.write(f"{cls}\t{text}\t{start}\t{wrong}\t{corrected}\t{src}\n")
print(len(clean), "clean lines,", len(errors), "errors")
