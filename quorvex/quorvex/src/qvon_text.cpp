// The qvon text form: a JSON parser and printer with the SDK's binary strings and "#qvon_code" objects.
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework_internal.h"

namespace {

// Turns qvon text into an item tree and a tree back into text. Parsing moves one cursor over the
// text by recursive descent; rebuild then makes a second pass that turns objects carrying a type
// tag into binary items. Printing goes the other way: if the tree holds a binary item whose type
// has a JSON form, convert first makes a copy with tagged objects, and the Printer writes that
// copy, or else the item itself, into one growing buffer. A syntax error yields no partial tree,
// just a position in a global slot that the next parse clears.
constexpr int kMaxDepth = 1000;
constexpr char kBinaryMarker[] = "\"#qvon_bin ";
constexpr char kCodeKey[] = "#qvon_code";

// Points into the text passed to qvon_parse, not at a copy, so it is usable just while the caller
// keeps that text. One slot serves all threads.
std::atomic<const char*> g_error{nullptr};

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return loc;
}

uint32_t kind(const qvon_t* item) { return item->type & QVON_KIND_MASK; }

void append_child(qvon_t* parent, qvon_t* item) { qvon_add_item_to_array(parent, item); }

// ---------------------------------------------------------------- parsing

struct Parser {
  const char* begin;
  const char* end;  // the terminating NUL
  const char* pos;
  // Counts the arrays and objects open at pos. A failure abandons the whole parse, so the count is
  // lowered only on a proper close.
  int depth = 0;

  void skip_ws() {
    while (pos < end && (unsigned char)*pos <= 32) ++pos;
  }
  size_t left() const { return (size_t)(end - pos); }

  // Expects pos on the first character of the value, blanks already skipped, and leaves it just
  // past the value on success. On null, pos stays near the failure for qvon_parse to report.
  qvon_t* value();
  qvon_t* number();
  char* string_text();  // pos at the opening quote; gives a hook-allocated text
  qvon_t* binary();
  qvon_t* array();
  qvon_t* object();
};

int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v |= c - 'A' + 10;
    else
      return -1;
  }
  return v;
}

qvon_t* Parser::number() {
  char digits[64];
  size_t n = 0;
  while (n < 63 && pos + n < end && strchr("0123456789+-eE.", pos[n]) && pos[n]) {
    digits[n] = pos[n];
    ++n;
  }
  digits[n] = '\0';
  char* stop = nullptr;
  const double d = strtod_l(digits, &stop, c_locale());
  if (stop == digits) return nullptr;
  // Advances by what was converted, not by what was copied: for 1-2 three characters are copied
  // but one is consumed, and an enclosing array then fails at the minus sign.
  pos += stop - digits;
  return qvon_create_double(d);
}

char* Parser::string_text() {
  const char* open = pos;
  const char* p = open + 1;
  while (p < end && *p != '"') {
    if (*p == '\\') ++p;
    ++p;
  }
  if (p >= end) {
    pos = end;
    return nullptr;
  }
  const char* close = p;
  char* out = static_cast<char*>(qv::doc_alloc((size_t)(close - open)));
  if (!out) return nullptr;
  char* w = out;
  for (const char* r = open + 1; r < close;) {
    if (*r != '\\') {
      *w++ = *r++;
      continue;
    }
    const char e = r[1];
    switch (e) {
      case '"': case '\\': case '/': *w++ = e; r += 2; continue;
      case 'b': *w++ = 8; r += 2; continue;
      case 'f': *w++ = 12; r += 2; continue;
      case 'n': *w++ = 10; r += 2; continue;
      case 'r': *w++ = 13; r += 2; continue;
      case 't': *w++ = 9; r += 2; continue;
      case 'u': break;
      default: pos = r; qv::doc_free(out); return nullptr;
    }
    if (close - r < 6) {
      pos = r;
      qv::doc_free(out);
      return nullptr;
    }
    long cp = hex4(r + 2);
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
      pos = r;
      qv::doc_free(out);
      return nullptr;
    }
    r += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const long low = (close - r >= 6 && r[0] == '\\' && r[1] == 'u') ? hex4(r + 2) : -1;
      if (low < 0xDC00 || low > 0xDFFF) {
        pos = r;
        qv::doc_free(out);
        return nullptr;
      }
      // Joins ten bits from each half: D83D and DE00 give 0xF400 and 0x200, together 0xF600, and
      // adding 0x10000 makes 0x1F600.
      cp = 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF));
      r += 6;
    }
    if (cp < 0x80) {
      *w++ = (char)cp;
    } else if (cp < 0x800) {
      *w++ = (char)(0xC0 | (cp >> 6));
      *w++ = (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = (char)(0xE0 | (cp >> 12));
      *w++ = (char)(0x80 | ((cp >> 6) & 0x3F));
      *w++ = (char)(0x80 | (cp & 0x3F));
    } else {
      *w++ = (char)(0xF0 | (cp >> 18));
      *w++ = (char)(0x80 | ((cp >> 12) & 0x3F));
      *w++ = (char)(0x80 | ((cp >> 6) & 0x3F));
      *w++ = (char)(0x80 | (cp & 0x3F));
    }
  }
  *w = '\0';
  pos = close + 1;
  return out;
}

qvon_t* Parser::binary() {
  const char* content = pos + 1;
  const char* close = static_cast<const char*>(memchr(content, '"', left() - 1));
  if (!close) {
    pos = end;
    return nullptr;
  }
  std::string text(content, close);
  int code = 0;
  size_t length = 0;
  int offset = 0;
  // %n is not counted in sscanf's result, so offset is tested on its own. For "#qvon_bin 2 3 " it
  // is 14, where the payload starts.
  if (sscanf(text.c_str(), "#qvon_bin %d %zu %n", &code, &length, &offset) < 2 || offset <= 0) return nullptr;
  size_t stop = text.find(' ', (size_t)offset);
  if (stop == std::string::npos) stop = text.size();
  std::vector<uint8_t> bytes = qv::base64_decode(text.c_str() + offset, stop - (size_t)offset);
  // The stated length catches a cut payload: four base64 characters without padding give three
  // bytes, so a header that says 4 is refused.
  if (bytes.size() != length) return nullptr;
  qvon_t* item = qvon_create_binary((uint8_t)(code & 0xFF), bytes.data(), bytes.size());
  if (item) pos = close + 1;
  return item;
}

qvon_t* Parser::array() {
  // Bounds the recursion through value, and with it the depth rebuild has to walk later.
  if (++depth > kMaxDepth) return nullptr;
  qvon_t* arr = qvon_create_array();
  if (!arr) return nullptr;
  ++pos;
  skip_ws();
  if (pos < end && *pos == ']') {
    ++pos;
    --depth;
    return arr;
  }
  for (;;) {
    skip_ws();
    qvon_t* v = value();
    // A closing bracket right after a comma also ends here, so [1,] is refused.
    if (!v) break;
    append_child(arr, v);
    skip_ws();
    if (pos < end && *pos == ',') {
      ++pos;
      continue;
    }
    if (pos < end && *pos == ']') {
      ++pos;
      --depth;
      return arr;
    }
    break;
  }
  qvon_deep_delete(&arr);
  return nullptr;
}

// Keys go through string_text directly, so one that begins like a binary item stays plain text.
// Repeated keys are not looked for; both members are appended in text order.
qvon_t* Parser::object() {
  if (++depth > kMaxDepth) return nullptr;
  qvon_t* obj = qvon_create_object();
  if (!obj) return nullptr;
  ++pos;
  skip_ws();
  if (pos < end && *pos == '}') {
    ++pos;
    --depth;
    return obj;
  }
  for (;;) {
    skip_ws();
    if (pos >= end || *pos != '"') break;
    char* key = string_text();
    if (!key) break;
    skip_ws();
    if (pos >= end || *pos != ':') {
      qv::doc_free(key);
      break;
    }
    ++pos;
    skip_ws();
    qvon_t* v = value();
    if (!v) {
      qv::doc_free(key);
      break;
    }
    // From here the item owns the key; the failure exits above free it themselves.
    v->key = key;
    append_child(obj, v);
    skip_ws();
    if (pos < end && *pos == ',') {
      ++pos;
      continue;
    }
    if (pos < end && *pos == '}') {
      ++pos;
      --depth;
      return obj;
    }
    break;
  }
  qvon_deep_delete(&obj);
  return nullptr;
}

qvon_t* Parser::value() {
  if (pos >= end) return nullptr;
  if (left() >= 4 && strncmp(pos, "null", 4) == 0) {
    pos += 4;
    return qvon_create_null();
  }
  if (left() >= 5 && strncmp(pos, "false", 5) == 0) {
    pos += 5;
    return qvon_create_false();
  }
  if (left() >= 4 && strncmp(pos, "true", 4) == 0) {
    pos += 4;
    return qvon_create_true();
  }
  const char c = *pos;
  if (c == '"') {
    if (left() >= sizeof kBinaryMarker - 1 && strncmp(pos, kBinaryMarker, sizeof kBinaryMarker - 1) == 0)
      return binary();
    char* text = string_text();
    if (!text) return nullptr;
    qvon_t* item = qv::new_item(QVON_STRING);
    if (!item) {
      qv::doc_free(text);
      return nullptr;
    }
    item->value.s = text;
    return item;
  }
  if (c == '-' || (c >= '0' && c <= '9')) return number();
  if (c == '[') return array();
  if (c == '{') return object();
  return nullptr;
}

// Scans the codes upward, so the lowest code wins if two types share a tag. Code 0 is left out, as
// convert does not treat it as an extension type either.
const quorvex_ext_type_t* type_by_tag(const char* tag) {
  for (int code = 1; code <= 255; ++code) {
    const quorvex_ext_type_t* t = qv::ext_type((uint8_t)code);
    if (t && t->tag && strcmp(t->tag, tag) == 0) return t;
  }
  return nullptr;
}

// Changes a tagged object into its binary item in place, so its key and sibling links stay as they
// are. If the tag is unknown or from_json fails, it remains a plain object. The members of a
// tagged object are not visited in either case.
void rebuild(qvon_t* item) {
  if (kind(item) == QVON_OBJECT) {
    qvon_t* code = qvon_get_object_item(item, kCodeKey);
    if (code) {
      const char* tag = qvon_get_string(code);
      const quorvex_ext_type_t* t = tag ? type_by_tag(tag) : nullptr;
      qvon_t* made = nullptr;
      if (t && t->from_json && t->from_json(item, &made) == 0 && made && kind(made) == QVON_BINARY) {
        qvon_t* members = item->child;
        item->child = nullptr;
        qvon_deep_delete(&members);
        item->type = (item->type & ~(QVON_KIND_MASK | QVON_IS_REFERENCE)) | QVON_BINARY;
        item->value.bin = made->value.bin;
        // The data now belongs to item. Emptying made and marking it as null keeps the delete
        // below from reaching that data.
        made->value.bin = nullptr;
        made->type = QVON_NULL;
        qvon_shallow_delete(&made);
      } else if (made) {
        qvon_deep_delete(&made);
      }
      return;
    }
  }
  if (kind(item) == QVON_OBJECT || kind(item) == QVON_ARRAY)
    for (qvon_t* c = item->child; c; c = c->next) rebuild(c);
}

// ---------------------------------------------------------------- printing

// A leaf extension item whose type has a to-JSON form becomes that object; other leaves are duplicated.
// Gives null (with *omit set) when a to-JSON conversion fails.
qvon_t* convert(const qvon_t* item, bool* omit) {
  *omit = false;
  const uint32_t k = kind(item);
  if (k == QVON_ARRAY || k == QVON_OBJECT) {
    qvon_t* copy = qv::new_item(k);
    if (!copy) return nullptr;
    for (const qvon_t* c = item->child; c; c = c->next) {
      bool skip = false;
      qvon_t* cc = convert(c, &skip);
      // An extension item that fails to convert is left out and the rest goes on, so an array
      // prints one element fewer. Null without skip gives up the whole copy.
      if (skip) continue;
      if (!cc) {
        qvon_deep_delete(&copy);
        return nullptr;
      }
      append_child(copy, cc);
    }
    if (item->key && !(copy->key = qv::doc_strdup(item->key))) {
      qvon_deep_delete(&copy);
      return nullptr;
    }
    return copy;
  }
  if (k == QVON_BINARY && item->value.bin && item->value.bin->type != 0) {
    const quorvex_ext_type_t* t = qv::ext_type(item->value.bin->type);
    if (t && t->to_json) {
      qvon_t* json = nullptr;
      if (t->to_json(item, &json) != 0 || !json) {
        if (json) qvon_deep_delete(&json);
        *omit = true;
        return nullptr;
      }
      qvon_add_item_to_object_with_const_name(json, kCodeKey, qvon_create_const_string(t->tag));
      if (item->key) {
        // to_json may have set a key of its own, which is freed only if it is not constant. The
        // flag is then cleared because the duplicate set next is owned by the item.
        if (json->key && !(json->type & QVON_KEY_IS_CONST)) qv::doc_free(json->key);
        json->type &= ~QVON_KEY_IS_CONST;
        if (!(json->key = qv::doc_strdup(item->key))) {
          qvon_deep_delete(&json);
          return nullptr;
        }
      }
      return json;
    }
  }
  return qvon_duplicate(item, 0);
}

// Saves copying the tree when nothing in it has a JSON form. With root set, the item's own
// siblings are ignored, since they are not part of what is printed.
bool needs_conversion(const qvon_t* item, bool root) {
  for (const qvon_t* it = item; it; it = root ? nullptr : it->next) {
    const uint32_t k = kind(it);
    if (k == QVON_BINARY && it->value.bin && it->value.bin->type != 0) {
      const quorvex_ext_type_t* t = qv::ext_type(it->value.bin->type);
      if (t && t->to_json) return true;
    }
    if ((k == QVON_ARRAY || k == QVON_OBJECT) && it->child && needs_conversion(it->child, false)) return true;
  }
  return false;
}

// Collects output in a hook-allocated buffer that put keeps NUL-terminated. The first failure
// clears ok and later puts do nothing, so callers can write on and test ok at the end.
struct Printer {
  char* buf = nullptr;
  size_t cap = 0;
  size_t len = 0;
  bool ok = true;

  bool reserve(size_t extra) {
    if (!ok) return false;
    const size_t need = len + extra + 1;
    if (need <= cap) return true;
    const size_t limit = 0x7FFFFFFFu;
    if (need > limit) return ok = false;
    // Doubling the need keeps many short puts from causing many allocations: with cap 256, a need
    // of 257 gives 514.
    size_t grown = cap == 0 ? 256 : need * 2;
    if (grown < need) grown = need;
    if (grown > limit) grown = limit;
    char* fresh = nullptr;
    if (qv::doc_has_realloc()) {
      fresh = static_cast<char*>(qv::doc_realloc(buf, grown));
    } else {
      // The old buffer is freed only once the new one exists; on failure it stays in buf for
      // qvon_print to free.
      fresh = static_cast<char*>(qv::doc_alloc(grown));
      if (fresh && buf) memcpy(fresh, buf, len);
      if (fresh) qv::doc_free(buf);
    }
    if (!fresh) return ok = false;
    buf = fresh;
    cap = grown;
    return true;
  }
  void put(const char* s, size_t n) {
    if (!reserve(n)) return;
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
  }
  void put(const char* s) { put(s, strlen(s)); }
  void put(char c) { put(&c, 1); }

  void number(double d);
  void string(const char* s, bool value = false);
  void binary(const qvon_binary_t* bin);
  void value(const qvon_t* item, int depth, bool formatted);
};

// Tries 15 significant digits and goes to 17 if reading them back gives another value: 0.1 prints
// as 0.1, while 0.1 + 0.2 needs 0.30000000000000004. Infinities and NaN have no JSON form and
// become null.
void Printer::number(double d) {
  if (!isfinite(d)) {
    put("null");
    return;
  }
  char text[64];
  // Integral values below 1e15 print as %1.15g would print them, without the formatting round trip.
  if (fabs(d) < 1e15 && d == (double)(int64_t)d && !(d == 0 && signbit(d))) {
    // The magnitude test comes first, so the casts to 64 bits are in range. Negative zero is kept
    // out because an integer would lose its sign.
    const int n = snprintf(text, sizeof text, "%lld", (long long)d);
    put(text, (size_t)n);
    return;
  }
  // snprintf takes the decimal separator from the thread's locale, which is therefore switched
  // here and restored before the length check can return.
  locale_t old = uselocale(c_locale());
  int n = snprintf(text, sizeof text, "%1.15g", d);
  if (strtod_l(text, nullptr, c_locale()) != d) n = snprintf(text, sizeof text, "%1.17g", d);
  uselocale(old);
  if (n < 0 || n > 25) {
    ok = false;
    return;
  }
  put(text, (size_t)n);
}

void Printer::string(const char* s, bool value) {
  put('"');
  if (s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    // A string value that begins like a binary item would read back as one: its "#" is written escaped.
    if (value && strncmp(s, kBinaryMarker + 1, sizeof kBinaryMarker - 2) == 0) {
      put("\\u0023");
      ++p;
    }
    for (; *p && ok; ++p) {
      // Runs of bytes that need no escape go out in one piece.
      const unsigned char* run = p;
      while (*run >= 32 && *run != '"' && *run != '\\') ++run;
      if (run != p) {
        put(reinterpret_cast<const char*>(p), (size_t)(run - p));
        p = run;
        if (!*p) break;
      }
      switch (*p) {
        case '"': put("\\\""); break;
        case '\\': put("\\\\"); break;
        case 8: put("\\b"); break;
        case 12: put("\\f"); break;
        case 10: put("\\n"); break;
        case 13: put("\\r"); break;
        case 9: put("\\t"); break;
        default:
          if (*p < 32) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", *p);
            put(esc);
          } else {
            put((char)*p);
          }
      }
    }
  }
  put('"');
}

void Printer::binary(const qvon_binary_t* bin) {
  if (!bin) {
    ok = false;
    return;
  }
  char head[64];
  snprintf(head, sizeof head, "\"#qvon_bin %d %zu ", (int)bin->type, (size_t)bin->length);
  put(head);
  const std::string b64 = qv::base64_encode(bin->data, (size_t)bin->length);
  put(b64.data(), b64.size());
  put('"');
}

// Arrays add to depth too, though formatted ones stay on one line. An object inside an array that
// is a member of the root has depth 2: its members get three tabs, its closing brace two.
void Printer::value(const qvon_t* item, int depth, bool formatted) {
  if (!ok) return;
  switch (kind(item)) {
    case QVON_NULL: put("null"); return;
    case QVON_FALSE: put("false"); return;
    case QVON_TRUE: put("true"); return;
    case QVON_DOUBLE: number(item->value.d); return;
    case QVON_INT: number((double)item->value.i); return;
    case QVON_STRING: string(item->value.s, true); return;
    case QVON_BINARY: binary(item->value.bin); return;
    case QVON_ARRAY:
      put('[');
      for (const qvon_t* c = item->child; c && ok; c = c->next) {
        value(c, depth + 1, formatted);
        if (c->next) put(formatted ? ", " : ",");
      }
      put(']');
      return;
    case QVON_OBJECT:
      put(formatted ? "{\n" : "{");
      for (const qvon_t* c = item->child; c && ok; c = c->next) {
        if (formatted)
          for (int i = 0; i < depth + 1; ++i) put('\t');
        string(c->key ? c->key : "");
        put(formatted ? ":\t" : ":");
        value(c, depth + 1, formatted);
        if (c->next) put(',');
        if (formatted) put('\n');
      }
      if (formatted)
        for (int i = 0; i < depth; ++i) put('\t');
      put('}');
      return;
    default: ok = false; return;
  }
}

}  // namespace

extern "C" {

qvon_t* qvon_parse(const char* text) {
  g_error.store(nullptr);
  if (!text) return nullptr;
  const size_t length = strlen(text) + 1;
  Parser p{text, text + length - 1, text};
  if (length >= 4 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
      (unsigned char)text[2] == 0xBF)
    p.pos += 3;
  p.skip_ws();
  qvon_t* root = p.value();
  if (!root) {
    // Keeps the position on a real character when parsing ran to the end: for "[1," it is the
    // comma. An empty text has none, so its NUL is reported.
    const char* at = p.pos < p.end ? p.pos : (length > 1 ? p.end - 1 : p.end);
    g_error.store(at);
    return nullptr;
  }
  rebuild(root);
  return root;
}

char* qvon_print(const qvon_t* item, int32_t formatted) {
  if (!item) return nullptr;
  // The converted copy differs from the item only where an extension item has a JSON form.
  qvon_t* copy = nullptr;
  if (needs_conversion(item, true)) {
    bool omit = false;
    copy = convert(item, &omit);
    // A root that is itself the failed extension item cannot be left out of anything, so the print
    // fails.
    if (!copy) return nullptr;
  }
  Printer pr;
  pr.reserve(0);
  pr.value(copy ? copy : item, 0, formatted != 0);
  qvon_deep_delete(&copy);
  if (!pr.ok || !pr.buf) {
    qv::doc_free(pr.buf);
    return nullptr;
  }
  char* out = nullptr;
  if (qv::doc_has_realloc()) {
    out = static_cast<char*>(qv::doc_realloc(pr.buf, pr.len + 1));
    // A failed shrink leaves the old block valid with the full text in it, so that block is
    // returned.
    if (!out) out = pr.buf;
  } else {
    out = static_cast<char*>(qv::doc_alloc(pr.len + 1));
    if (out) memcpy(out, pr.buf, pr.len + 1);
    qv::doc_free(pr.buf);
  }
  return out;
}

const char* qvon_error_info(void) { return g_error.load(); }

}  // extern "C"
