// The argument readers every command handler uses (braces, quotes, escapes, the words of a
// command line) and the marks that keep captured text inert. Pure text functions: they
// read no session and run nothing.
#pragma once

#include <memory>
#include <type_traits>

// Whitespace of the command language; '\r' is not whitespace.
inline bool isaspace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}
const char *space_out(const char *s);

// One argument: a brace group (without its braces), or else a word (quotes group, a
// backslash protects the next character) or, with `allow_spaces`, the text up to an
// unbraced ';'. Returns what follows the argument.
const char *get_arg_in_braces(const char *s, char *arg, bool allow_spaces);
const char *get_arg_with_spaces(const char *s, char *arg);
const char *get_arg_stop_spaces(const char *s, char *arg);
// The rest of one command, up to an unbraced ';', escapes kept.
const char *get_arg_all(const char *s, char *arg);
// The command word: up to a space, tab or ';' outside quotes.
const char *get_command(const char *s, char *arg);
// The argument of an inline function, up to its unbraced ')', escapes kept.
const char *get_inline(const char *s, char *arg);
// 1 for the true words, 0 for the false ones, -2 for an empty text, -1 for anything else.
int yes_no(const char *text);

// Copies text up to `stop` outside braces: at depth 0 exactly, or (with `below`) at any
// depth not above 0. Braces are copied and counted. A backslash protects the character
// after it; with `keep_escapes` both are copied so later readers still see the escape,
// otherwise only the protected character is. A backslash at the very end ends the text
// (and is copied only with `keep_escapes`).
const char *copy_unbraced(const char *s, text_writer &out, char stop, bool below,
                          bool keep_escapes);

/*
 * Text that comes from outside (what a trigger captured, the title a server set) travels
 * through the command language with its '$' and '%' replaced by INERT_DOLLAR and
 * INERT_PERCENT, so that no later substitution pass, however often the text is handed on,
 * takes any of it for a reference. What $N inserts is in addition wrapped in
 * ARG_OPEN..ARG_CLOSE when it holds anything a shell would read, so that #system and the
 * file commands can tell it from what the user wrote and hand it over as data. None of
 * these bytes occurs in UTF-8, the only form of text the client takes in; they are
 * turned back (plain_text) wherever text leaves the command language: a substituted
 * argument a command reads, a line sent, shown, logged or written to a file.
 */
constexpr char INERT_DOLLAR = '\xFB';
constexpr char INERT_PERCENT = '\xFC';
constexpr char ARG_OPEN = '\xFD';
constexpr char ARG_CLOSE = '\xFE';

// Makes a captured text inert, in place (the same length).
void make_inert(char *text);
// One of the four bytes above.
bool is_mark(char c);
bool has_marks(const char *text);
// Turns inert characters back and drops the argument marks, in place.
void plain_text(char *text);

/*
 * The nesting state of the command language (the current line `_`, the argument slots
 * `pvars`) is set for the commands a level runs and put back when the level ends, on
 * every way out of it: a scope guard does the putting back, so an early return is safe.
 * (The depth counter `recursion` is not restored by value: see parse_input.)
 */
template <typename T> class scoped_set {
  public:
    scoped_set(T &var, std::type_identity_t<T> value) : var_(var), saved_(var) { var_ = value; }
    ~scoped_set() { var_ = saved_; }
    scoped_set(const scoped_set &) = delete;
    scoped_set &operator=(const scoped_set &) = delete;

  private:
    T &var_;
    T saved_;
};

/*
 * The argument slots of one nesting level (an alias call, a #loop, a #foreach), empty to
 * begin with. 40 KiB per level would crowd the stack, and allocating and clearing them
 * for every alias call cost more than the rest of the call: a level borrows them from a
 * small pool of spare slots and gives them back when it ends.
 */
class slot_frame {
  public:
    slot_frame();
    ~slot_frame();
    slot_frame(const slot_frame &) = delete;
    slot_frame &operator=(const slot_frame &) = delete;
    pvars_t *get() const { return slots_.get(); }
    pvars_t &operator*() const { return *slots_; }

  private:
    std::unique_ptr<pvars_t> slots_;
};

// Whether a byte may be the command character: printable ASCII that is neither a letter, a
// digit nor a space.
inline bool is_punct_char(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}
