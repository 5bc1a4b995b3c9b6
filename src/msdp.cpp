// MSDP: variables a game reports beside its text, as VAR/VAL pairs whose values may be
// arrays and tables nested to any depth. Each sets msdp.NAME (tables flattened into dotted
// names) and runs the msdp hook; #msdp asks for reports and shows what came.
#include "zorvek.h"

#include <vector>

namespace {
enum : unsigned char {
    MSDP_VAR = 1,
    MSDP_VAL = 2,
    MSDP_TABLE_OPEN = 3,
    MSDP_TABLE_CLOSE = 4,
    MSDP_ARRAY_OPEN = 5,
    MSDP_ARRAY_CLOSE = 6,
};
// Deeper nesting ends the message: the reader recurses, and no game nests this deep.
constexpr int MAX_MSDP_DEPTH = 64;

struct msdp_value {
    enum { TEXT, ARRAY, TABLE } kind = TEXT;
    std::string text;
    std::vector<msdp_value> items; // an incomplete type is fine in a vector, not in a pair
    std::vector<std::string> keys; // of a table's items, in step with them
};

bool is_code(unsigned char c) {
    return c >= MSDP_VAR && c <= MSDP_ARRAY_CLOSE;
}

// Reads the message left to right. Bytes where the structure allows none are skipped, and an
// array or table the message ends in is closed there: a sloppy server loses no more than it
// garbled.
struct reader {
    const unsigned char *p, *end;
    session *ses;
    bool cut = false; // some text was longer than a buffer

    std::string text() {
        const unsigned char *from = p;
        while (p < end && !is_code(*p))
            p++;
        std::string raw(reinterpret_cast<const char *>(from), static_cast<size_t>(p - from));
        // In the server's character set, as its text is; the cut comes before the conversion.
        if (raw.size() > static_cast<size_t>(MAX_TEXT)) {
            cut = true;
            raw.resize(ses->c_io.mode == CM_UTF8 ? utf8_cut(raw.c_str(), MAX_TEXT) : MAX_TEXT);
        }
        char out[BUFFER_SIZE];
        convert(&ses->c_io, out, raw.c_str(), -1);
        return out;
    }

    bool value(msdp_value &v, int depth) {
        if (depth > MAX_MSDP_DEPTH) return false;
        if (p < end && *p == MSDP_ARRAY_OPEN) {
            p++;
            v.kind = msdp_value::ARRAY;
            while (p < end && *p != MSDP_ARRAY_CLOSE) {
                if (*p++ != MSDP_VAL) continue;
                v.items.emplace_back();
                if (!value(v.items.back(), depth + 1)) return false;
            }
            if (p < end) p++;
            return true;
        }
        if (p < end && *p == MSDP_TABLE_OPEN) {
            p++;
            v.kind = msdp_value::TABLE;
            while (p < end && *p != MSDP_TABLE_CLOSE) {
                if (*p++ != MSDP_VAR) continue;
                v.keys.push_back(text());
                v.items.emplace_back();
                if (p < end && *p == MSDP_VAL) {
                    p++;
                    if (!value(v.items.back(), depth + 1)) return false;
                }
            }
            if (p < end) p++;
            return true;
        }
        v.text = text();
        return true;
    }
};

// The text %1 and the listing give: an array as a brace list of its items, a table as a
// brace list of keys and values in turn.
std::string text_of(const msdp_value &v) {
    if (v.kind == msdp_value::TEXT) return v.text;
    std::string list;
    for (size_t i = 0; i < v.items.size(); i++) {
        if (v.kind == msdp_value::TABLE) append_list_item(list, v.keys[i]);
        append_list_item(list, text_of(v.items[i]));
    }
    return list;
}

void store(session *ses, const std::string &name, const msdp_value &v, bool &cut) {
    if (v.kind != msdp_value::TABLE) {
        set_server_variable(ses, name, text_of(v), cut);
        return;
    }
    for (size_t i = 0; i < v.items.size(); i++)
        store(ses, name + "." + v.keys[i], v.items[i], cut);
}

// What #msdp may ask; each is sent as VAR <request> VAL <name> ...
const char *const requests[] = {"REPORT", "UNREPORT", "SEND", "LIST", "RESET"};
} // namespace

// Each variable is stored and its hook run before the next one of the message is read.
void msdp_message(session *ses, const char *data, size_t len) {
    reader r{reinterpret_cast<const unsigned char *>(data),
             reinterpret_cast<const unsigned char *>(data) + len, ses};
    while (r.p < r.end) {
        if (*r.p++ != MSDP_VAR) continue;
        std::string name = r.text();
        msdp_value v;
        std::vector<msdp_value> values;
        while (r.p < r.end && *r.p == MSDP_VAL) {
            r.p++;
            values.emplace_back();
            if (!r.value(values.back(), 0)) return;
        }
        if (name.empty()) continue;
        // Several values for one name are an array of them.
        if (values.size() == 1) {
            v = std::move(values[0]);
        } else {
            v.kind = msdp_value::ARRAY;
            v.items = std::move(values);
        }
        bool cut = r.cut;
        r.cut = false;
        store(ses, "msdp." + name, v, cut);
        std::string shown_name = fit_text(name, cut), shown = fit_text(text_of(v), cut);
        telnet_extensions &x = ses->ext;
        if (x.msdp_last.size() < 512 || x.msdp_last.count(name)) x.msdp_last[name] = shown;
        if (cut)
            zorvek_eprintf(ses, "#MSDP: data for %s cut to %d bytes.", shown_name.c_str(),
                           MAX_TEXT);
        do_hook(ses, HOOK_MSDP, shown_name.c_str(), true, shown.c_str());
    }
}

static void list_msdp(session *ses) {
    if (ses->ext.msdp_last.empty()) {
        zorvek_printf(ses, "#No MSDP variables received.");
        return;
    }
    zorvek_printf(ses, "#MSDP variables received:");
    for (const auto &[name, value] : ses->ext.msdp_last) {
        char line[BUFFER_SIZE];
        str_format(line, BUFFER_SIZE, "%s %s", name.c_str(), value.c_str());
        line[utf8_cut(line, MAX_MESSAGE - 1)] = '\0';
        make_inert(line);
        zorvek_printf(ses, "%s", line);
    }
}

void msdp_command(const char *arg, session *ses) {
    char what[BUFFER_SIZE], names[BUFFER_SIZE];
    get_arg_in_braces(space_out(get_arg_in_braces(arg, what, false)), names, true);
    if (!*what) {
        list_msdp(ses);
        return;
    }
    const char *request = nullptr;
    for (const char *r : requests)
        if (!strcasecmp(what, r)) request = r;
    if (!request) {
        zorvek_eprintf(ses, "#MSDP: {%s} is not report, unreport, send, list or reset.", what);
        return;
    }
    if (!ses->ext.msdp_agreed) {
        zorvek_eprintf(ses, "#MSDP is not in use in this session.");
        return;
    }
    plain_text(names);
    std::string msg(1, static_cast<char>(MSDP_VAR));
    msg += request;
    for (const char *p = names; *p;) {
        const char *end = strchr(p, ';');
        if (!end) end = p + strlen(p);
        std::string item(p, static_cast<size_t>(end - p));
        size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        if (a != std::string::npos) {
            char local[BUFFER_SIZE];
            convert(&ses->c_io, local, item.substr(a, b - a + 1).c_str(), 1);
            msg += static_cast<char>(MSDP_VAL);
            msg += local;
        }
        p = *end ? end + 1 : end;
    }
    telnet_send_subnegotiation(ses, TELOPT_MSDP, msg.data(), msg.size());
}
