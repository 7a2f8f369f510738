// Fields, hyperlinks and ruby in the body walk: complex and simple fields,
// hyperlinks treated as HYPERLINK fields, ruby as EQ fields, and the folding
// of paragraphs that hold nothing but field begins.
#include "kovo_unicode/utf.h"
#include "paragraph_walk.h"

namespace ooxml_parser {

// Classifies an instruction by its first word, ignoring leading white space and ASCII case. "eq"
// must end the text or be followed by a space. "hyperlink" must be followed by a space or tab, so
// a bare "HYPERLINK" is Other. "toc" must end the text or be followed by a space or tab. For
// example, " toc \o" gives Toc and "TOCX" gives Other.
FieldKind classify_field_instruction(std::string_view text) {
  const std::string_view s = kovo::unicode::trim_leading_white_space(text);
  if (s.empty()) return FieldKind::Other;
  auto starts = [&](std::string_view word) {
    return s.size() >= word.size() && kovo::unicode::equals_ignore_ascii_case(s.substr(0, word.size()), word);
  };
  if (starts("eq") && (s.size() == 2 || s[2] == ' ')) return FieldKind::Eq;
  if (starts("hyperlink") && s.size() > 9 && (s[9] == ' ' || s[9] == '\t')) return FieldKind::Hyperlink;
  if (starts("toc") && (s.size() == 3 || s[3] == ' ' || s[3] == '\t')) return FieldKind::Toc;
  return FieldKind::Other;
}

// An absent attribute gives the empty view, which matches no named type, so fld_char handles such
// a fldChar in its final branch.
std::string_view fld_char_type(const Tree& t, NodeId n) { return t.w_attr(n, "fldCharType").value_or(""); }

// A begin that has no entry in begin_is_toc_ counts as not a table of contents.
bool ParagraphWalk::field_is_toc(NodeId begin) {
  auto it = begin_is_toc_.find(begin);
  return it != begin_is_toc_.end() && it->second;
}

// Tells whether the element holding fld's run has a w:hyperlink child after that run. The last
// hyperlink child of each such element is cached in the shared last_hyperlink_child, so each
// element's children are scanned once. Node ids grow in document order, so comparing ids compares
// positions.
bool ParagraphWalk::hyperlink_follows_run(NodeId fld) {
  const NodeId r = t_.doc.parent(fld);
  if (r == kNoNode) return false;
  const NodeId g = t_.doc.parent(r);
  if (g == kNoNode) return false;
  auto it = s_.last_hyperlink_child.find(g);
  if (it == s_.last_hyperlink_child.end()) {
    NodeId last = kNoNode;
    for (NodeId c = t_.doc.first_child(g); c != kNoNode; c = t_.doc.next_sibling(c)) {
      if (t_.is_w(c, "hyperlink")) last = c;
    }
    it = s_.last_hyperlink_child.emplace(g, last).first;
  }
  return it->second != kNoNode && it->second > r;
}

// Only the next element sibling inside the same parent counts, so a separate in a later run is not
// seen.
bool ParagraphWalk::instruction_followed_by_separate(NodeId instr) {
  const NodeId next = t_.doc.next_element_sibling(instr);
  return next != kNoNode && t_.is_w(next, "fldChar") && fld_char_type(t_, next) == "separate";
}

// Returns the count of w:t elements and of w:tab elements that lie inside a run, within element's
// subtree. Tabs outside a run, such as tab stops in properties, are not counted.
std::pair<uint32_t, uint32_t> ParagraphWalk::count_texts_and_tabs(NodeId element) {
  uint32_t texts = 0, tabs = 0;
  const NodeId end = t_.doc.subtree_end(element);
  for (NodeId n = element + 1; n < end; ++n) {
    if (t_.is_w(n, "t")) ++texts;
    else if (t_.is_w(n, "tab") && t_.has_w_ancestor(n, "r")) ++tabs;
  }
  return {texts, tabs};
}

std::string ParagraphWalk::collect_t_text(NodeId element) {
  std::string out;
  const NodeId end = t_.doc.subtree_end(element);
  for (NodeId n = element + 1; n < end; ++n) {
    if (t_.is_w(n, "t")) out += t_.first_text(n);
  }
  return out;
}

// Tracks nested complex fields. A begin pushes the enclosing kind and its opened-beyond flag, and
// an end pops both. Each fldChar usually skips one position. The exceptions are a hyperlink
// separate (two), a hyperlink end (one or two), an outermost table-of-contents end (none once text
// exists), and an Eq end, which appends kEqEnd to the text.
void ParagraphWalk::fld_char(NodeId f) {
  const std::string_view type = fld_char_type(t_, f);
  if (type == "begin") {
    instruction_.clear();
    kind_stack_.push_back(field_kind_);
    auto it = begin_beyond_.find(f);
    const bool ob = it != begin_beyond_.end() && it->second;
    // Only an outermost begin that was not opened in an earlier paragraph is looked up as a table
    // of contents.
    const bool toc = field_depth_ == 0 && !ob ? field_is_toc(f) : false;
    open_beyond_.push_back(ob);
    // Such a begin, or an outermost begin opened beyond this paragraph, takes a position that is
    // counted as absorbed rather than skipped.
    if (toc || (ob && field_depth_ == 0)) {
      ++position_;
      ++absorbed_;
    } else {
      skip_positions(1);
    }
    ++field_depth_;
    field_kind_ = FieldKind::Pending;
    in_field_ = true;
  } else if (type == "separate") {
    if (field_kind_ == FieldKind::Pending) field_kind_ = classify_field_instruction(instruction_);
    // A field with no known instruction word whose run has a later hyperlink sibling is treated as
    // a hyperlink.
    if (hyperlink_follows_run(f) && (field_kind_ == FieldKind::None || field_kind_ == FieldKind::Other)) {
      field_kind_ = FieldKind::Hyperlink;
    }
    skip_positions(field_kind_ == FieldKind::Hyperlink ? 2 : 1);
    // The table-of-contents range starts after the separate only for the outermost field, so
    // nested fields never open one.
    if (field_kind_ == FieldKind::Toc && field_depth_ == 1) {
      toc_start_ = position_;
      toc_open_ = true;
    }
  } else if (type == "end") {
    if (toc_open_ && field_depth_ == 1) {
      push_or_extend_range(toc_ranges_, toc_start_.value_or(0), position_);
      toc_open_ = false;
      toc_start_.reset();
    }
    // A field that is still Pending, because it had no separate, is classified from whatever
    // instruction has been gathered.
    const FieldKind k = field_kind_ == FieldKind::Pending ? classify_field_instruction(instruction_) : field_kind_;
    bool ob = false;
    if (!open_beyond_.empty()) {
      ob = open_beyond_.back();
      open_beyond_.pop_back();
    }
    if (k == FieldKind::Eq) {
      text_offset_ += append_text(kEqEnd);
    } else if (k == FieldKind::Hyperlink) {
      // Two positions are skipped only for a field nested at depth two or more that was opened in
      // this paragraph, when the paragraph has no hyperlink.
      skip_positions(ob || field_depth_ < 2 || has_hyperlink_ ? 1 : 2);
    } else if (k == FieldKind::Toc && field_depth_ == 1) {
      if (text_.empty()) skip_positions(1);
    } else {
      skip_positions(1);
    }
    // The depth is kept from going below zero, and the kind stack falls back to None, so a stray
    // end leaves the state usable.
    if (field_depth_ > 0) --field_depth_;
    in_field_ = field_depth_ > 0;
    instruction_.clear();
    if (kind_stack_.empty()) {
      field_kind_ = FieldKind::None;
    } else {
      field_kind_ = kind_stack_.back();
      kind_stack_.pop_back();
    }
  } else {
    skip_positions(1);
  }
}

// Appends instruction text as hidden text and grows the field's instruction.
void ParagraphWalk::instr_text(NodeId e) {
  const std::string_view t = t_.first_text(e);
  const uint32_t n = utf16_length32(t);
  // Classification never yields None or Pending, so the first piece gathered inside a field fixes
  // its kind.
  auto collect = [&] {
    if (!in_field_) return;
    instruction_ += t;
    if (field_kind_ == FieldKind::None || field_kind_ == FieldKind::Pending) {
      field_kind_ = classify_field_instruction(instruction_);
    }
  };
  // The first instrText after begins folded from an earlier paragraph places those begins, once
  // only. With indented markup and the same para id, they are absorbed. For example, with 2
  // begins, position 10 and 5 units of text, the hidden range is [12,18) and the position becomes
  // 18. Otherwise they are written as spaces.
  if (pending_begins_ > 0 && !pending_placed_) {
    const uint32_t p = pending_begins_;
    uint32_t s;
    if (!markup_not_indented_ && !s_.fields.para_id_differs) {
      absorbed_ += p;
      text_offset_ += p;
      s = position_ + p;
      position_ = s + 1;
    } else {
      text_offset_ += append_text(std::string(p, ' '));
      s = position_;
      position_ += 1;
      skip_positions(1);
    }
    if (n > 0) {
      push_or_extend_range(hidden_, s, position_ + n);
      position_ += n;
      collect();
    }
    pending_placed_ = true;
    return;
  }
  if (n == 0) return;
  collect();
  skip_hidden_text(t);
  // A table-of-contents instruction directly followed by its separate gets one more hidden space.
  if (in_field_ && field_kind_ == FieldKind::Toc && instruction_followed_by_separate(e)) skip_hidden_text(" ");
}

// A simple field is laid out like a complex one: one position each for begin, separate and end,
// with the instr attribute as hidden text and the content as visible text.
void ParagraphWalk::fld_simple(NodeId e) {
  skip_positions(1);
  if (auto instr = t_.w_attr(e, "instr")) skip_hidden_text(*instr);
  skip_positions(1);
  visible_texts_of(e);
  skip_positions(1);
}

// A hyperlink is walked as a HYPERLINK field. It takes a begin position, an instruction rebuilt
// from its target, anchor, frame and history as hidden text, two separate positions, its visible
// text, and one end position, or two inside an open field.
void ParagraphWalk::hyperlink(NodeId h) {
  turned_hyperlinks_.insert(h);
  skip_positions(1);
  const bool IF = in_field_;
  const bool NI = IF && !indented_markup_test(t_, s_.fields, s_.body);
  // The paragraph's text and tab counts and its first text item are cached for the walk. OUT means
  // that the hyperlink holds fewer of them than its paragraph. LEAD means that the paragraph's
  // first non-empty text or run tab lies inside it.
  if (!p_counts_) p_counts_ = count_texts_and_tabs(p_);
  const auto h_counts = count_texts_and_tabs(h);
  const bool OUT = h_counts.first < p_counts_->first || h_counts.second < p_counts_->second;
  if (!first_text_item_) {
    first_text_item_ = kNoNode;
    for (NodeId n = p_ + 1; n < end_; ++n) {
      if ((t_.is_w(n, "t") && !t_.first_text(n).empty()) || (t_.is_w(n, "tab") && t_.has_w_ancestor(n, "r"))) {
        first_text_item_ = n;
        break;
      }
    }
  }
  const bool LEAD = *first_text_item_ != kNoNode && t_.doc.is_descendant(*first_text_item_, h);
  const bool FLD = has_begin_or_separate_;
  std::optional<std::string> target;
  // With a missing or empty relationship map, or an id not found in it, the hyperlink has no
  // target and is rebuilt as anchor-only or empty.
  if (auto id = t_.doc.attribute(h, t_.r, "id"); id && s_.rels != nullptr && !s_.rels->empty()) {
    auto it = s_.rels->find(std::string(*id));
    if (it != s_.rels->end()) target = it->second;
  }
  const auto anchor = t_.w_attr(h, "anchor");
  const auto frame = t_.w_attr(h, "tgtFrame");
  const bool history = t_.w_attr(h, "history") == std::optional<std::string_view>("1");

  std::string ins;
  const auto q = [](std::string_view v) { return "\"" + std::string(v) + "\""; };
  // The \h switch is added only outside fields and without history="1". For a bare target, it is
  // also dropped when the paragraph has a field begin or separate. For example, target a.htm with
  // anchor x gives HYPERLINK "a.htm" \l "x" \h.
  if (target) {
    const std::string base = "HYPERLINK " + q(*target);
    if (anchor && frame) {
      ins = base + " \\t " + q(*frame) + " \\l " + q(*anchor) + (IF || history ? "" : " \\h");
    } else if (anchor) {
      ins = base + " \\l " + q(*anchor) + (IF || history ? "" : " \\h");
    } else if (frame) {
      ins = base + " \\t " + q(*frame);
    } else {
      ins = base + (!history && !FLD ? " \\h" : "");
    }
  } else if (anchor) {
    const std::string base = "HYPERLINK \\l " + q(*anchor);
    if (!IF) {
      ins = history ? base : base + " \\h";
    } else if (!NI && OUT) {
      ins = " " + base + " ";
    } else {
      ins = base;
    }
  } else {
    ins = (!NI && OUT) ? " HYPERLINK \"\" " : "HYPERLINK \"\"";
  }
  skip_hidden_text(ins);
  // An external hyperlink that starts the paragraph outside any field, but covers only part of it,
  // also emits its instruction length as spaces into both texts and counts them as fill.
  if (target && !IF && OUT && LEAD) {
    const uint32_t n = utf16_length32(ins);
    text_.append(n, ' ');
    applied_.append(n, ' ');
    fill_ += n;
  }
  skip_positions(2);
  visible_texts_of(h);
  skip_positions(IF ? 2 : 1);
}

// Ruby is written as an EQ field. The hidden instruction is "EQ\*", then an alignment code, the
// size switches and \o\ad(ruby,base), followed by the visible content closed by kEqEnd. Nothing is
// emitted unless rubyPr, rt and rubyBase are all present.
void ParagraphWalk::ruby(NodeId u) {
  const NodeId pr = t_.first_w_child(u, "rubyPr");
  const NodeId rt = t_.first_w_child(u, "rt");
  const NodeId base = t_.first_w_child(u, "rubyBase");
  if (pr == kNoNode || rt == kNoNode || base == kNoNode) return;
  const std::string ruby_text = collect_t_text(rt);
  const std::string base_text = collect_t_text(base);
  const uint32_t rl = utf16_length32(ruby_text), bl = utf16_length32(base_text);
  std::string code;
  if (NodeId align = t_.first_w_child(pr, "rubyAlign"); align != kNoNode) {
    const auto v = t_.w_attr(align, "val").value_or("");
    if (v == "left") code = "jc1";
    else if (v == "right") code = "jc3";
    else if (v == "center") code = "jc0";
    else if (v == "distributeSpace") code = "jc2";
  }
  std::string instruction = "EQ\\*";
  // Center and a missing or unknown alignment both add no code. For example, right with hps 10
  // gives EQ\*jc3 \* hps10 \o\ad(r,b).
  if (!code.empty() && code != "jc0") instruction += code;
  static constexpr std::pair<std::string_view, std::string_view> kSizes[] = {
      {"hps", " \\* hps"}, {"hpsRaise", " \\* hpsRaise"}, {"hpsBaseText", " \\* hpsBaseText"}};
  for (const auto& [element, text] : kSizes) {
    const NodeId n = t_.first_w_child(pr, element);
    if (n == kNoNode) continue;
    if (auto v = t_.w_attr(n, "val")) {
      instruction += text;
      instruction += *v;
    }
  }
  instruction += " \\o\\ad(" + ruby_text + "," + base_text + ")";
  skip_positions(1);
  // The leading hidden space is dropped only when nothing has been skipped yet, the alignment is
  // distributeSpace and the two text lengths differ in parity, as with 1 and 2.
  if (!(skipped_texts_ == 0 && code == "jc2" && (rl % 2) != (bl % 2))) skip_hidden_text(" ");
  skip_hidden_text(instruction);
  visible(u, RevisionFilter::Either, kEqEnd);
}

// A paragraph qualifies when it has at least one begin fldChar, no other fldChar type, no
// instrText or br, and only blank w:t. A paragraph with no fldChar at all does not qualify.
bool is_field_begin_only(const Tree& t, NodeId p) {
  bool any = false;
  const NodeId end = t.doc.subtree_end(p);
  for (NodeId n = p + 1; n < end; ++n) {
    if (!t.doc.is_element(n) || t.doc.ns(n) != t.w) continue;
    const std::string_view name = t.doc.local_name(n);
    if (name == "fldChar") {
      if (fld_char_type(t, n) != "begin") return false;
      any = true;
    } else if (name == "instrText" || name == "br") {
      return false;
    } else if (name == "t") {
      if (!kovo::unicode::is_blank(t.first_text(n))) return false;
    }
  }
  return any;
}

// Opens each begin into the shared state as already opened beyond, counting them in pending_begins
// so that the next paragraph's first instrText places them.
void fold_field_begins(const Tree& t, NodeId p, FieldState& fs) {
  const NodeId end = t.doc.subtree_end(p);
  for (NodeId n = p + 1; n < end; ++n) {
    if (!t.is_w(n, "fldChar") || fld_char_type(t, n) != "begin") continue;
    ++fs.pending_begins;
    ++fs.field_depth;
    fs.in_field = true;
    fs.field_kind = FieldKind::Pending;
    fs.instruction.clear();
    fs.open_beyond_stack.push_back(true);
  }
}

// The result is cached in the FieldState after the first call. It is true when a text node
// directly under a w:rPr in a body paragraph has a newline followed by only spaces, tabs or CRs
// and then another newline, as in "\n \n".
bool indented_markup_test(const Tree& t, FieldState& fs, NodeId body) {
  if (fs.indented_markup) return *fs.indented_markup;
  bool found = false;
  const NodeId end = t.doc.subtree_end(body);
  for (NodeId n = body; n < end && !found; ++n) {
    if (t.doc.kind(n) != kovo::xml::NodeKind::Text) continue;
    const NodeId parent = t.doc.parent(n);
    if (parent == kNoNode || !t.is_w(parent, "rPr")) continue;
    // The rPr must lie inside a paragraph of the body.
    const NodeId para = t.is_w(parent, "p") ? parent : t.doc.find_ancestor(parent, t.w, "p");
    if (para == kNoNode || !t.doc.is_descendant(para, body)) continue;
    const std::string_view text = t.doc.text(n);
    for (size_t i = text.find('\n'); i != std::string_view::npos && !found; i = text.find('\n', i + 1)) {
      size_t j = i + 1;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
      found = j < text.size() && text[j] == '\n';
    }
  }
  fs.indented_markup = found;
  return found;
}

}  // namespace ooxml_parser
