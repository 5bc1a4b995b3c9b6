// Shared header of Varnel: limits, the shared types, the session record and the
// headers of every module. Each module keeps its own declarations in its header;
// this file only gathers them so a source file needs a single include.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/time.h>
#include <vector>

// Every line, argument and message lives in a buffer of this size.
constexpr int BUFFER_SIZE = 4096;
// Longest text a buffer holds: one byte is left for the terminating NUL.
constexpr int MAX_TEXT = BUFFER_SIZE - 1;
// Messages keep two bytes free so the line end and the NUL still fit.
constexpr int MAX_MESSAGE = BUFFER_SIZE - 2;
// Substituted texts stop ten bytes short of the buffer, so a caller may still
// add a separator, a colour code or a line end without overrunning it.
constexpr int MAX_SUBST = BUFFER_SIZE - 10;
// Nesting of command lines (aliases calling aliases, actions, #if, #loop).
constexpr int MAX_RECURSION = 127;
// Number of location slots of the route graph.
constexpr int MAX_LOCATIONS = 2048;
// Size of one read from a server.
constexpr int INPUT_CHUNK = 1536;
// Number of remembered typed lines.
constexpr int HISTORY_SIZE = 128;

// ---- containers (llist, hash) ----

struct listnode {
    listnode *next;
    char *left;  // key
    char *right; // value, may be null
    char *pr;    // third field, may be null
};

enum llist_mode_t { PRIORITY = 0, ALPHA = 1, LENGTH = 2 };

struct hashentry {
    char *left; // null: empty slot; DELETED_HASHENTRY: deleted; otherwise owned key
    char *right;
};

struct hashtable {
    int size;
    int nent;
    int nval;
    hashentry *tab;
};

// ---- message classes ----

enum {
    MSG_ALIAS,
    MSG_ACTION,
    MSG_SUBSTITUTE,
    MSG_EVENT,
    MSG_HIGHLIGHT,
    MSG_VARIABLE,
    MSG_ROUTE,
    MSG_GOTO,
    MSG_BIND,
    MSG_SYSTEM,
    MSG_PATH,
    MSG_ERROR,
    MSG_HOOK,
    MSG_LOG,
    MAX_MESVAR
};

// ---- hooks ----

enum {
    HOOK_OPEN,
    HOOK_CLOSE,
    HOOK_ZAP,
    HOOK_END,
    HOOK_SEND,
    HOOK_ACTIVATE,
    HOOK_DEACTIVATE,
    HOOK_TITLE,
    HOOK_TICK,
    HOOK_PRETICK,
    HOOK_GMCP,
    HOOK_MSDP,
    NHOOKS
};

// ---- character sets ----

enum conv_mode_t { CM_ISO8859_1 = 0, CM_UTF8 = 1, CM_ICONV = 2, CM_ASCII = 3 };

struct charset_conv {
    const char *name; // not owned
    conv_mode_t mode;
    int dir; // -1 input only, 1 output only, 0 both
    iconv_t i_in;
    iconv_t i_out;
};

// ---- logs ----

enum logtype_t { LOG_RAW = 0, LOG_LF = 1, LOG_TTYREC = 2 };

struct ttyrec_header {
    uint32_t sec;
    uint32_t usec;
    uint32_t len;
};

// The two markers a session's log character set may hold instead of a name.
extern char LOGCS_LOCAL[];
extern char LOGCS_REMOTE[];

// ---- timers and routes ----

struct eventnode {
    eventnode *next;
    char *event;
    time_t time;
};

struct routenode {
    routenode *next;
    int dest;
    char *path;
    int distance;
    char *cond;
};

// Ten argument slots %0..%9, each a NUL-terminated text; (*pvars)[n] is slot n.
struct pvars_t {
    char slot[10][BUFFER_SIZE];
    char *operator[](int i) { return slot[i]; }
    const char *operator[](int i) const { return slot[i]; }
};

struct z_stream_s;
struct gnutls_session_int;

// A session's MCCP decompressor; the deleter (net.cpp) ends the stream and frees it.
struct mccp_deleter {
    void operator()(z_stream_s *z) const;
};
using mccp_stream = std::unique_ptr<z_stream_s, mccp_deleter>;

// What a network session's peer has not taken yet, in the order it was written (net.cpp).
struct output_queue {
    std::vector<char> bytes; // waiting from `head` on
    size_t head = 0;
    size_t tls_pending = 0; // the TLS library holds a record of this many of the first bytes
    bool failed = false;    // a write failed and was reported: nothing more is sent
    bool overflow = false;  // the peer left more than the queue holds unread
};

// The telnet extensions a session speaks when the user switched them on (#telnet,
// #sslverify, #gmcp supports; copied to the sessions started from it), what was agreed with
// the server, and what the server told through them.
struct telnet_extensions {
    bool charset = false;
    bool gmcp = false;
    bool msdp = false;
    bool mtts = false;
    bool sslverify = false;
    std::string gmcp_supports; // "Char 1;Room 1": the packages Core.Supports.Set names
    bool gmcp_agreed = false;  // the server offered GMCP and we said DO
    bool msdp_agreed = false;
    // A subnegotiation of an extension that is on may be longer than one read: it is
    // collected here across reads (telnet.cpp).
    int sb_option = -1;      // the option being collected, -1 when none
    bool sb_iac = false;     // the last byte was an IAC
    bool sb_dropped = false; // too long: the rest up to IAC SE is skipped
    std::string sb_payload;
    std::map<std::string, std::string> gmcp_last; // package -> its last data (raw JSON)
    std::set<std::string> gmcp_malformed;         // packages already reported malformed
    std::map<std::string, std::string> msdp_last; // variable -> its last value
    size_t server_variables = 0;                  // variables GMCP and MSDP created in this session
    bool server_variables_full = false;           // the limit was met (and reported)
};

// The extensions #telnet switches, in the order it lists them and #write writes them.
struct telnet_switch {
    const char *name;
    bool telnet_extensions::*flag;
};
inline constexpr telnet_switch TELNET_SWITCHES[] = {
    {"charset", &telnet_extensions::charset},
    {"gmcp", &telnet_extensions::gmcp},
    {"msdp", &telnet_extensions::msdp},
    {"mtts", &telnet_extensions::mtts},
};

// Lines a background session received while nobody watched it (backlog.cpp): the newest
// `limit` of them, oldest first from `first`, in slots that are reused once the ring is full.
struct backlog_ring {
    std::vector<std::string> slots;
    size_t first = 0;
    size_t held = 0;
    int limit = 2000;
};

// ---- the session record ----

struct session {
    session *next;
    char *name;
    char *address;
    bool tickstatus;
    time_t time0;
    time_t time10;
    int tick_size;
    int pretick;
    bool snoopstatus;
    FILE *logfile;
    FILE *debuglogfile;
    char *logname;
    char *debuglogname;
    char *loginputprefix;
    char *loginputsuffix;
    logtype_t logtype;
    bool ignore;
    listnode *actions;
    listnode *prompts;
    listnode *subs;
    listnode *highs;
    listnode *antisubs;
    hashtable *aliases;
    hashtable *myvars;
    hashtable *pathdirs;
    hashtable *binds;
    listnode *path;
    routenode *routes[MAX_LOCATIONS];
    char *locations[MAX_LOCATIONS];
    eventnode *events;
    int path_length;
    int no_return;
    int socket;
    int last_term_type;
    bool issocket;
    bool naws;
    bool ga;
    bool gas;
    int server_echo;
    bool more_coming;
    char last_line[BUFFER_SIZE];
    char telnet_buf[BUFFER_SIZE];
    int telnet_buflen;
    bool verbose;
    bool blank;
    bool echo;
    bool speedwalk;
    bool togglesubs;
    bool presub;
    bool verbatim;
    char *partial_line_marker;
    bool mesvar[MAX_MESVAR + 1];
    time_t idle_since;
    time_t server_idle_since;
    time_t sessionstart;
    char *hooks[NHOOKS];
    int closing;
    int nagle;
    bool halfcr_in;
    bool halfcr_log;
    int lastintitle;
    char *charset;
    char *logcharset; // LOGCS_LOCAL, LOGCS_REMOTE or an owned name: see set_logcharset
    charset_conv c_io;
    charset_conv c_log;
    bool can_mccp;
    bool mccp_more;
    mccp_stream mccp; // null while the server sends uncompressed
    char mccp_buf[INPUT_CHUNK];
    gnutls_session_int *ssl;
    struct timeval line_time;
    std::vector<std::string> secrets; // sorted patterns of lines never shown or recorded
    bool password_prompt; // the server's last prompt asked for a password (no echo negotiated)
    output_queue out;
    telnet_extensions ext;
    backlog_ring backlog;
    bool replay;        // show the backlog when the session is made active
    bool autoreconnect; // reconnect by itself when the server ends the connection
    bool user_closed;   // closed by the user or the program's end, not by the server
    std::string launch; // a local program: the command as #run read it (captures marked)
};

// A colour: the low 12 bits as 16 colours show it, extended colours above (see colors.h).
using color_t = int64_t;

typedef void (*t_command)(const char *arg, session *ses);
typedef session *(*t_c_command)(const char *arg, session *ses);

#include "utils.h"
#include "globals.h"
#include "llist.h"
#include "hash.h"
#include "glob.h"
#include "args.h"
#include "print.h"
#include "user.h"
#include "user_pipe.h"
#include "user_tty.h"
#include "parse.h"
#include "main.h"
#include "session.h"
#include "net.h"
#include "telnet.h"
#include "ssl.h"
#include "run.h"
#include "incoming.h"
#include "prepared.h"
#include "action.h"
#include "alias.h"
#include "variables.h"
#include "ivars.h"
#include "lists.h"
#include "strings.h"
#include "substitute.h"
#include "antisub.h"
#include "highlight.h"
#include "regexp.h"
#include "ticks.h"
#include "events.h"
#include "hooks.h"
#include "bind.h"
#include "history.h"
#include "backlog.h"
#include "colors.h"
#include "unicode.h"
#include "translit.h"
#include "chinese.h"
#include "files.h"
#include "shell.h"
#include "cmdfile.h"
#include "help.h"
#include "path.h"
#include "routes.h"
#include "reconnect.h"
#include "misc.h"
#include "secret.h"
#include "gmcp.h"
#include "msdp.h"
