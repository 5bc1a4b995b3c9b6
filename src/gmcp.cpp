// GMCP: JSON messages a game sends beside its text. Each message sets variables under
// "gmcp." and the package name, objects flattened into dotted names, then runs the gmcp hook;
// #gmcp shows what came, names the packages the client supports, and sends messages.
#include "zorvek.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

// The parser would follow any nesting; the flattening below recurses, so deeper data is
// taken for malformed. No game nests a tenth as deep.
static constexpr int MAX_JSON_DEPTH = 64;
// Distinct packages remembered for the listing: a server inventing names cannot grow it.
static constexpr size_t MAX_PACKAGES_KEPT = 512;
// Distinct variables one session's server may create through GMCP and MSDP together.
static constexpr size_t MAX_SERVER_VARIABLES = 4096;

static void send_gmcp(session *ses, const std::string &package, const std::string &data);

void init_out_of_band() {
    out_of_band_handlers h;
    h.gmcp_agreed = gmcp_agreed;
    h.gmcp_message = gmcp_message;
    h.msdp_message = msdp_message;
    set_out_of_band_handlers(h);
}

std::string fit_text(const std::string &s, bool &cut) {
    if (s.size() <= static_cast<size_t>(MAX_TEXT)) return s;
    cut = true;
    return s.substr(0, utf8_cut(s.c_str(), MAX_TEXT));
}

void set_server_variable(session *ses, const std::string &name, const std::string &value,
                         bool &cut) {
    char n[BUFFER_SIZE], v[BUFFER_SIZE];
    str_copy(n, fit_text(name, cut).c_str(), BUFFER_SIZE);
    telnet_extensions &x = ses->ext;
    if (!get_hash(ses->myvars, n)) {
        // A server may invent any number of names (one message of nested objects makes
        // thousands): past the limit its new names are dropped and the known ones still change.
        if (x.server_variables >= MAX_SERVER_VARIABLES) {
            if (!x.server_variables_full)
                zorvek_eprintf(ses, "#The server has set %zu variables: new names are dropped.",
                               MAX_SERVER_VARIABLES);
            x.server_variables_full = true;
            return;
        }
        x.server_variables++;
    }
    str_copy(v, fit_text(value, cut).c_str(), BUFFER_SIZE);
    make_inert(v);
    set_hash(ses->myvars, n, v);
    varnum++;
}

// Items with nothing or a space or brace in them go in braces, so the list reads back item
// by item.
void append_list_item(std::string &list, const std::string &item) {
    if (!list.empty()) list += ' ';
    bool atom = !item.empty() && item.find_first_of(" {}") == std::string::npos;
    if (atom) {
        list += item;
        return;
    }
    list += '{';
    list += item;
    list += '}';
}

// Nesting is counted on the raw text, before the parser builds anything.
static bool too_deep(const std::string &text) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if ((c == '[' || c == '{') && ++depth > MAX_JSON_DEPTH)
            return true;
        else if (c == ']' || c == '}')
            depth--;
    }
    return false;
}

static std::string compact(const json &v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The text a value is stored as: strings without quotes, true/false/null as 1/0/nothing,
// arrays as brace lists of their items, objects inside arrays as their JSON.
static std::string text_of(const json &v) {
    switch (v.type()) {
    case json::value_t::string: return v.get_ref<const std::string &>();
    case json::value_t::boolean: return v.get<bool>() ? "1" : "0";
    case json::value_t::null: return "";
    case json::value_t::array: {
        std::string list;
        for (const json &item : v)
            append_list_item(list, text_of(item));
        return list;
    }
    default: return compact(v);
    }
}

static void flatten(session *ses, const std::string &name, const json &v, bool &cut) {
    if (!v.is_object()) {
        set_server_variable(ses, name, text_of(v), cut);
        return;
    }
    for (const auto &item : v.items())
        flatten(ses, name + "." + item.key(), item.value(), cut);
}

void gmcp_message(session *ses, const char *data, size_t len) {
    std::string msg(data, len);
    size_t space = msg.find(' ');
    std::string package = msg.substr(0, space);
    std::string raw = space == std::string::npos ? "" : msg.substr(space + 1);
    if (package.empty() || package.find('\0') != std::string::npos) return;
    size_t start = raw.find_first_not_of(" \t\r\n");
    raw.erase(0, start == std::string::npos ? raw.size() : start);

    telnet_extensions &x = ses->ext;
    bool cut = false;
    if (!raw.empty()) {
        json value =
            too_deep(raw) ? json(json::value_t::discarded) : json::parse(raw, nullptr, false);
        if (value.is_discarded()) {
            if (x.gmcp_malformed.size() < MAX_PACKAGES_KEPT &&
                x.gmcp_malformed.insert(package).second)
                zorvek_eprintf(ses, "#GMCP: malformed data for %s.", package.c_str());
            return;
        }
        flatten(ses, "gmcp." + package, value, cut);
    }
    if (x.gmcp_last.size() < MAX_PACKAGES_KEPT || x.gmcp_last.count(package))
        x.gmcp_last[package] = raw;
    std::string shown_package = fit_text(package, cut), shown_raw = fit_text(raw, cut);
    if (cut)
        zorvek_eprintf(ses, "#GMCP: data for %s cut to %d bytes.", shown_package.c_str(), MAX_TEXT);
    do_hook(ses, HOOK_GMCP, shown_package.c_str(), true, shown_raw.c_str());
}

// The user's "Char 1;Room 1" as the JSON array Core.Supports names them in.
static std::string supports_array(const std::string &list) {
    json items = json::array();
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        if (a != std::string::npos) items.push_back(item.substr(a, b - a + 1));
        at = end + 1;
    }
    return compact(items);
}

static void send_gmcp(session *ses, const std::string &package, const std::string &data) {
    std::string msg = package;
    if (!data.empty()) msg += ' ' + data;
    telnet_send_subnegotiation(ses, TELOPT_GMCP, msg.data(), msg.size());
}

void gmcp_agreed(session *ses) {
    json hello = {{"client", "Varnel"}, {"version", std::string(VERSION_TEXT)}};
    send_gmcp(ses, "Core.Hello", compact(hello));
    send_gmcp(ses, "Core.Supports.Set", supports_array(ses->ext.gmcp_supports));
}

static void list_gmcp(session *ses) {
    zorvek_printf(ses, "#GMCP supports: {%s}", ses->ext.gmcp_supports.c_str());
    if (ses->ext.gmcp_last.empty()) {
        zorvek_printf(ses, "#No GMCP messages received.");
        return;
    }
    zorvek_printf(ses, "#GMCP messages received:");
    for (const auto &[package, data] : ses->ext.gmcp_last) {
        char line[BUFFER_SIZE];
        str_format(line, BUFFER_SIZE, "%s %s", package.c_str(), data.c_str());
        line[utf8_cut(line, MAX_MESSAGE - 1)] = '\0';
        make_inert(line);
        zorvek_printf(ses, "%s", line);
    }
}

// The data of #gmcp is JSON, whose objects are in braces themselves: it is taken as typed
// when it is JSON, and else with one pair of braces taken off, so {Char.Skills.Get}
// {{"group":"combat"}} and {Char.Skills.Get} {"group":"combat"} send the same.
void gmcp_command(const char *arg, session *ses) {
    char first[BUFFER_SIZE], second[BUFFER_SIZE];
    const char *rest = space_out(get_arg_in_braces(arg, first, false));
    get_arg_in_braces(rest, second, true);
    if (!*first) {
        list_gmcp(ses);
        return;
    }
    if (!strcasecmp(first, "supports")) {
        if (!*rest) {
            zorvek_printf(ses, "#GMCP supports: {%s}", ses->ext.gmcp_supports.c_str());
            return;
        }
        plain_text(second);
        ses->ext.gmcp_supports = second;
        zorvek_printf(ses, "#GMCP supports: {%s}", second);
        if (ses->ext.gmcp_agreed)
            send_gmcp(ses, "Core.Supports.Set", supports_array(ses->ext.gmcp_supports));
        return;
    }
    if (!ses->ext.gmcp_agreed) {
        zorvek_eprintf(ses, "#GMCP is not in use in this session.");
        return;
    }
    char whole[BUFFER_SIZE];
    str_copy(whole, rest, BUFFER_SIZE);
    plain_text(whole);
    plain_text(second);
    std::string data = whole;
    if (!data.empty() && json::parse(data, nullptr, false).is_discarded()) {
        data = second;
        if (json::parse(data, nullptr, false).is_discarded()) {
            zorvek_eprintf(ses, "#GMCP: {%s} is not JSON.", second);
            return;
        }
    }
    send_gmcp(ses, first, data);
}
