// The route graph and shortest-way travel: named locations joined by one-way routes, each
// with the commands that walk it, a length and an optional condition; #goto walks the
// shortest way between two locations, #dogoto hands it back in variables.
#include "zorvek.h"

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {
// One step of a way found: the route taken and the two locations it joins.
struct way_step {
    int from;
    int to;
    const routenode *route;
};
} // namespace

static int find_location(const session *ses, const char *name);
static int add_location(session *ses, const char *name);
static bool read_distance(const char *text, int *distance);
static void free_route(routenode *r);
static void show_route(session *ses, int from, const routenode *r);
static void list_routes(session *ses, const char *from, const char *to);
static bool condition_holds(const routenode *r, session *ses);
static bool find_way(session *ses, int start, int dest, std::vector<way_step> &steps,
                     long long *total);
static void run_else(const char *rest, session *ses, bool quiet, const char *from, const char *to);

// Route length when none is given.
static constexpr int DEFAULT_DISTANCE = 10;

static int find_location(const session *ses, const char *name) {
    for (int i = 0; i < MAX_LOCATIONS; i++)
        if (ses->locations[i] && !strcmp(ses->locations[i], name)) return i;
    return -1;
}

// The slot of a location, made in the lowest free slot if it is new; -1 when all are taken.
static int add_location(session *ses, const char *name) {
    int i = find_location(ses, name);
    if (i >= 0) return i;
    for (i = 0; i < MAX_LOCATIONS; i++)
        if (!ses->locations[i]) {
            ses->locations[i] = mystrdup(name);
            return i;
        }
    return -1;
}

void kill_unused_locations(session *ses) {
    bool used[MAX_LOCATIONS] = {};
    for (int i = 0; i < MAX_LOCATIONS; i++)
        for (const routenode *r = ses->routes[i]; r; r = r->next) {
            used[i] = true;
            used[r->dest] = true;
        }
    for (int i = 0; i < MAX_LOCATIONS; i++)
        if (!used[i]) free_str(ses->locations[i]);
}

static void free_route(routenode *r) {
    free(r->path);
    free(r->cond);
    delete r;
}

void kill_routes(session *ses) {
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        while (routenode *r = ses->routes[i]) {
            ses->routes[i] = r->next;
            free_route(r);
        }
        free_str(ses->locations[i]);
    }
}

// Each list is copied by putting every route at the head of the new list, which reverses it.
void copyroutes(session *ses1, session *ses2) {
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        ses2->locations[i] = mystrdup(ses1->locations[i]);
        ses2->routes[i] = nullptr;
        for (const routenode *r = ses1->routes[i]; r; r = r->next)
            ses2->routes[i] = new routenode{ses2->routes[i], r->dest, mystrdup(r->path),
                                            r->distance, mystrdup(r->cond)};
    }
}

int count_routes(session *ses) {
    int n = 0;
    for (int i = 0; i < MAX_LOCATIONS; i++)
        for (const routenode *r = ses->routes[i]; r; r = r->next)
            n++;
    return n;
}

// A whole number in C notation (decimal, 0x hexadecimal, leading-0 octal) that fits an int.
static bool read_distance(const char *text, int *distance) {
    if (!*text) return false;
    char *end;
    errno = 0;
    long v = strtol(text, &end, 0);
    if (*end || errno || v < INT_MIN || v > INT_MAX) return false;
    *distance = static_cast<int>(v);
    return true;
}

static void show_route(session *ses, int from, const routenode *r) {
    if (*r->cond)
        zorvek_printf(ses, "~7~{%s~7~}->{%s~7~}: {%s~7~} d=%i if {%s~7~}", ses->locations[from],
                      ses->locations[r->dest], r->path, r->distance, r->cond);
    else
        zorvek_printf(ses, "~7~{%s~7~}->{%s~7~}: {%s~7~} d=%i", ses->locations[from],
                      ses->locations[r->dest], r->path, r->distance);
}

static void list_routes(session *ses, const char *from, const char *to) {
    bool any = false;
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        if (!ses->locations[i] || !match(from, ses->locations[i])) continue;
        for (const routenode *r = ses->routes[i]; r; r = r->next) {
            if (!match(to, ses->locations[r->dest])) continue;
            if (!any) zorvek_printf(ses, "#THESE ROUTES HAVE BEEN DEFINED:");
            any = true;
            show_route(ses, i, r);
        }
    }
    if (!any) zorvek_printf(ses, "#THAT ROUTE (%s) IS NOT DEFINED.", to);
}

void route_command(const char *arg, session *ses) {
    char from[BUFFER_SIZE], to[BUFFER_SIZE], way[BUFFER_SIZE], dist[BUFFER_SIZE], cond[BUFFER_SIZE];
    arg = get_arg(arg, from, false, ses);
    arg = get_arg(arg, to, false, ses);
    arg = get_arg_in_braces(arg, way, false);
    arg = get_arg(arg, dist, false, ses);
    get_arg_in_braces(arg, cond, true);

    if (!*from) {
        zorvek_printf(ses, "#THESE ROUTES HAVE BEEN DEFINED:");
        for (int i = 0; i < MAX_LOCATIONS; i++)
            for (const routenode *r = ses->routes[i]; r; r = r->next)
                show_route(ses, i, r);
        return;
    }
    if (!*way) {
        list_routes(ses, from, *to ? to : "*");
        return;
    }

    int a = add_location(ses, from);
    if (a < 0) {
        zorvek_eprintf(ses, "#TOO MANY LOCATIONS!");
        return;
    }
    int b = add_location(ses, to);
    if (b < 0) {
        zorvek_eprintf(ses, "#TOO MANY LOCATIONS!");
        kill_unused_locations(ses);
        return;
    }
    int distance = DEFAULT_DISTANCE;
    if (*dist && !read_distance(dist, &distance)) {
        zorvek_eprintf(ses, "#Hey! Route length has to be a number! Got {%s}.", dist);
        kill_unused_locations(ses);
        return;
    }
    if (distance < 0 && (ses->mesvar[MSG_ROUTE] || ses->mesvar[MSG_ERROR]))
        zorvek_eprintf(ses, "#Error: distance cannot be negative!");

    routenode *r = ses->routes[a];
    while (r && r->dest != b)
        r = r->next;
    if (r) {
        replace_str(r->path, way);
        replace_str(r->cond, cond);
        r->distance = distance;
    } else {
        ses->routes[a] = new routenode{ses->routes[a], b, mystrdup(way), distance, mystrdup(cond)};
    }
    if (ses->mesvar[MSG_ROUTE]) {
        if (*cond)
            zorvek_printf(ses,
                          "#Ok. Way from {%s} to {%s} is now set to {%s} (distance=%i) "
                          "condition:{%s}",
                          ses->locations[a], ses->locations[b], way, distance, cond);
        else
            zorvek_printf(ses, "#Ok. Way from {%s} to {%s} is now set to {%s} (distance=%i)",
                          ses->locations[a], ses->locations[b], way, distance);
    }
    routnum++;
}

void unroute_command(const char *arg, session *ses) {
    char from[BUFFER_SIZE], to[BUFFER_SIZE];
    arg = get_arg(arg, from, false, ses);
    get_arg(arg, to, true, ses);
    if (!*from || !*to) {
        zorvek_eprintf(ses, "#SYNTAX: #unroute <from> <to>");
        return;
    }
    bool any = false;
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        if (!ses->locations[i] || !match(from, ses->locations[i])) continue;
        routenode **link = &ses->routes[i];
        while (routenode *r = *link) {
            if (!match(to, ses->locations[r->dest])) {
                link = &r->next;
                continue;
            }
            *link = r->next;
            any = true;
            if (ses->mesvar[MSG_ROUTE])
                zorvek_printf(ses, "#Ok. There is no longer a route from {%s~-1~} to {%s~-1~}.",
                              ses->locations[i], ses->locations[r->dest]);
            free_route(r);
        }
    }
    if (any)
        kill_unused_locations(ses);
    else if (ses->mesvar[MSG_ROUTE])
        zorvek_printf(ses, "#THAT ROUTE (%s) IS NOT DEFINED.", to);
}

// A condition is decided at search time, with the argument slots and variables of that
// moment; a condition that cannot be evaluated counts as false.
static bool condition_holds(const routenode *r, session *ses) {
    if (!*r->cond) return true;
    char text[BUFFER_SIZE];
    prepare_actionalias(r->cond, text, ses);
    return eval_expression(text, ses) != 0;
}

/*
 * Shortest way: Dijkstra over the location slots. Each round finishes the unfinished slot
 * with the smallest distance (the lowest slot on a tie) and tries every route leaving it, in
 * list order; a route is taken only when it makes its destination strictly nearer, so the
 * way found first wins a tie. Conditions are evaluated only for routes that would improve a
 * distance. Distances add up in 64 bits, so no sum of int lengths can overflow.
 *
 * Finished destinations may still be improved, which only a negative length can do. Such an
 * improvement is refused when the destination already lies on the way back from the slot
 * being finished: taking it would tie the predecessor links into a loop that never reaches
 * the start. So the links always form a tree rooted at the start, every way read back ends
 * there within MAX_LOCATIONS steps, and its total is the sum of the lengths of its routes.
 * Without negative lengths no improvement of a finished slot is possible, so the rule never
 * changes the way found.
 */
static bool find_way(session *ses, int start, int dest, std::vector<way_step> &steps,
                     long long *total) {
    struct search {
        long long d[MAX_LOCATIONS];
        bool ok[MAX_LOCATIONS];
        int way[MAX_LOCATIONS];
        const routenode *via[MAX_LOCATIONS];
    };
    constexpr long long UNREACHED = LLONG_MAX;
    auto s = std::make_unique<search>();
    for (int i = 0; i < MAX_LOCATIONS; i++) {
        s->d[i] = UNREACHED;
        s->ok[i] = false;
        s->way[i] = -1;
        s->via[i] = nullptr;
    }
    s->d[start] = 0;
    for (;;) {
        int picked = -1;
        long long best = UNREACHED;
        for (int i = 0; i < MAX_LOCATIONS; i++)
            if (!s->ok[i] && s->d[i] < best) {
                best = s->d[i];
                picked = i;
            }
        if (picked < 0) return false;
        s->ok[picked] = true;
        for (const routenode *r = ses->routes[picked]; r; r = r->next) {
            long long n = s->d[picked] + r->distance;
            if (n >= s->d[r->dest] || !condition_holds(r, ses)) continue;
            bool loops = false;
            for (int x = picked, hops = 0; x >= 0 && hops <= MAX_LOCATIONS; x = s->way[x], hops++)
                if (x == r->dest) {
                    loops = true;
                    break;
                }
            if (loops) continue;
            s->d[r->dest] = n;
            s->way[r->dest] = picked;
            s->via[r->dest] = r;
        }
        if (picked == dest) break;
    }
    steps.clear();
    *total = 0;
    for (int x = dest; x != start; x = s->way[x]) {
        steps.push_back({s->way[x], x, s->via[x]});
        *total += s->via[x]->distance;
    }
    for (size_t i = 0, j = steps.size(); i + 1 < j; i++, j--)
        std::swap(steps[i], steps[j - 1]);
    return true;
}

// The way is copied before it is walked: its commands may change the graph or the
// variables, or close the session, which ends the walk.
void goto_command(const char *arg, session *ses) {
    char from[BUFFER_SIZE], to[BUFFER_SIZE];
    arg = get_arg(arg, from, false, ses);
    get_arg(arg, to, true, ses);
    if (!*from || !*to) {
        zorvek_eprintf(ses, "#SYNTAX: #goto <from> <to>");
        return;
    }
    int a = find_location(ses, from);
    if (a < 0) {
        zorvek_eprintf(ses, "#Location not found: [%s]", from);
        return;
    }
    int b = find_location(ses, to);
    if (b < 0) {
        zorvek_eprintf(ses, "#Location not found: [%s]", to);
        return;
    }
    std::vector<way_step> found;
    long long total;
    if (!find_way(ses, a, b, found, &total)) {
        zorvek_eprintf(ses, "#No route from %s to %s!", from, to);
        return;
    }
    struct walk {
        std::string from, to, path;
    };
    std::vector<walk> steps;
    for (const way_step &st : found)
        steps.push_back({ses->locations[st.from], ses->locations[st.to], st.route->path});
    std::string dest = ses->locations[b];
    for (const walk &st : steps) {
        if (ses->mesvar[MSG_GOTO])
            zorvek_printf(ses, "#going from %s to %s", st.from.c_str(), st.to.c_str());
        parse_input(st.path.c_str(), true, ses);
        if (!session_alive(ses)) return;
    }
    set_variable("loc", dest.c_str(), ses);
}

// After a failed search: an else branch (#else commands, or #elif going on as #if), or
// the report that there is no way when nothing else was asked for.
static void run_else(const char *rest, session *ses, bool quiet, const char *from, const char *to) {
    char word[BUFFER_SIZE];
    const char *after = get_arg_in_braces(rest, word, false);
    bool branch = false;
    if (*word == zorvek_char && is_abrev(word + 1, "else")) {
        char commands[BUFFER_SIZE];
        get_arg_in_braces(after, commands, true);
        parse_input(commands, true, ses);
        branch = true;
    } else if (*word == zorvek_char && is_abrev(word + 1, "elif")) {
        if_command(after, ses);
        branch = true;
    } else if (*word) {
        zorvek_eprintf(ses, "#ERROR: cruft after #dogoto: {%s}", space_out(rest));
    }
    if (!branch && !quiet) zorvek_printf(ses, "No paths from %s to %s found.", from, to);
}

void dogoto_command(const char *arg, session *ses) {
    char from[BUFFER_SIZE], to[BUFFER_SIZE], distvar[BUFFER_SIZE], locvar[BUFFER_SIZE],
        pathvar[BUFFER_SIZE];
    arg = get_arg(arg, from, false, ses);
    arg = get_arg(arg, to, false, ses);
    arg = get_arg(arg, distvar, false, ses);
    arg = get_arg(arg, locvar, false, ses);
    arg = get_arg(arg, pathvar, false, ses);
    if (!*from || !*to) {
        zorvek_eprintf(ses, "#SYNTAX: #dogoto <from> <to> [<distvar> [<locvar> [<pathvar>]]] "
                            "[#else ...]");
        return;
    }
    bool quiet = *distvar || *locvar || *pathvar;
    int a = find_location(ses, from), b = find_location(ses, to);
    std::vector<way_step> steps;
    long long total = 0;
    if (a < 0 || b < 0 || !find_way(ses, a, b, steps, &total)) {
        run_else(arg, ses, quiet, from, to);
        return;
    }
    if (!quiet) {
        for (const way_step &st : steps)
            zorvek_printf(ses, "%-10s>%-10s {%s}", ses->locations[st.from], ses->locations[st.to],
                          st.route->path);
        return;
    }
    char dist_text[BUFFER_SIZE], locs[BUFFER_SIZE], ways[BUFFER_SIZE];
    str_format(dist_text, BUFFER_SIZE, "%lld", total);
    str_copy(locs, ses->locations[a], BUFFER_SIZE);
    *ways = '\0';
    for (const way_step &st : steps) {
        str_append(locs, " ", BUFFER_SIZE);
        str_append(locs, ses->locations[st.to], BUFFER_SIZE);
        if (*ways) str_append(ways, " ", BUFFER_SIZE);
        str_append(ways, "{", BUFFER_SIZE);
        str_append(ways, st.route->path, BUFFER_SIZE);
        str_append(ways, "}", BUFFER_SIZE);
    }
    if (*distvar) set_variable(distvar, dist_text, ses);
    if (*locvar) set_variable(locvar, locs, ses);
    if (*pathvar) set_variable(pathvar, ways, ses);
}
