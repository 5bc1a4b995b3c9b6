// Key names and their overlays for xterm-like terminals, the lookup order of find_bind (raw
// code before name, the Alt prefix, unbound keys), and #bind / #unbind.
#include "unit_support.h"

#include <string>

namespace {

// A key-decoding driver is what #bind and the key names need; the output stays captured.
class Bindings : public unit::client_test {
  protected:
    void SetUp() override {
        client_test::SetUp();
        ui_keyboard = true;
        init_bind();
        bindnum = 0;
    }
    void TearDown() override {
        keypad = false;
        ui_keyboard = false;
        init_bind();
        client_test::TearDown();
    }
    static std::string name_of(const char *code) {
        const char *n = get_hash(keynames, code);
        return n ? n : "(none)";
    }
    // Presses a key the way the editor asks about it; returns what was shown.
    std::string press(const char *code, int bits = 0, bool msg = true) {
        unit::captured().clear();
        pressed = find_bind(code, bits, msg, nullsession);
        return unit::captured();
    }
    bool pressed = false;
};

struct name_case {
    const char *code, *name;
};

TEST_F(Bindings, KeyNames) {
    const name_case names[] = {
        {"ESC[[A", "F1"},       {"ESC[[E", "F5"},       {"ESC[11~", "F1"},
        {"ESC[15~", "F5"},      {"ESC[17~", "F6"},      {"ESC[21~", "F10"},
        {"ESC[23~", "F11"},     {"ESC[25~", "F13"},     {"ESC[36~", "F24"},
        {"ESC[A", "UpArrow"},   {"ESC[D", "LeftArrow"}, {"ESC[G", "MidArrow"},
        {"ESC[P", "Pause"},     {"ESC[2~", "Ins"},      {"ESC[6~", "PgDn"},
        {"ESC[OE", "MidArrow"}, {"ESCOM", "KpadEnter"}, {"ESCOP", "KpadNumLock"},
        {"ESCOl", "KpadPlus"},  {"ESCOn", "KpadDot"},   {"ESCOo", "KpadMinus"},
        {"ESCOp", "Kpad0"},     {"ESCOy", "Kpad9"},     {"ESC[22~", "(none)"},
        {"ESC[37~", "(none)"},  {"ESCOz", "(none)"},
    };
    for (const auto &c : names)
        EXPECT_EQ(name_of(c.code), c.name) << c.code;
    EXPECT_EQ(keynames->nval, 68);
}

TEST_F(Bindings, TerminalIdentificationOverlays) {
    bind_xterm(true);
    EXPECT_EQ(name_of("ESCOP"), "F1");
    EXPECT_EQ(name_of("ESCOS"), "F4");
    EXPECT_EQ(name_of("ESCOm"), "KpadMinus");
    EXPECT_EQ(name_of("ESCOo"), "KpadMinus");
    bind_xterm(false);
    EXPECT_EQ(name_of("ESCOP"), "KpadNumLock");
    EXPECT_EQ(name_of("ESCOR"), "KpadMultiply");
    EXPECT_EQ(name_of("ESCOo"), "KpadDivide");
    EXPECT_EQ(keynames->nval, 68);
}

TEST_F(Bindings, NoKeyNamesWithoutKeyDecodingDriver) {
    ui_keyboard = false;
    init_bind();
    EXPECT_EQ(keynames->nval, 0);
    EXPECT_EQ(run("#bind {F1} {x}"), "#UI: no access to keyboard => no keybindings\n");
    EXPECT_EQ(run("#unbind {F1}"), "#UI: no access to keyboard => no keybindings\n");
}

TEST_F(Bindings, BindingByNameReachesEveryCodeOfTheKey) {
    EXPECT_EQ(run("#bind {F1} {#showme hi}"), "#Ok. {F1} is now bound to {#showme hi}.\n");
    EXPECT_EQ(bindnum, 1);
    EXPECT_EQ(press("ESC[11~"), "hi\n");
    EXPECT_TRUE(pressed);
    EXPECT_EQ(press("ESC[[A"), "hi\n");
    // Before the terminal identifies itself ESC O P is the keypad's NumLock, which in the
    // application keypad it is.
    keypad = true;
    EXPECT_EQ(press("ESCOP"), "#Unbound keycode: KpadNumLock\n");
    EXPECT_FALSE(pressed);
    bind_xterm(true);
    EXPECT_EQ(press("ESCOP"), "hi\n");
    // Without the Alt modifier an Alt binding is not found, and the other way round.
    EXPECT_EQ(press("ESC[11~", 1), "#Unbound keycode: Alt-F1\n");
}

// Terminals that do not say they are xterm (tmux, screen) send ESC O P..S for F1..F4 too:
// without the application keypad those reach F1..F4, after a binding on the keypad name.
TEST_F(Bindings, FunctionKeysThroughKeypadCodes) {
    run("#bind {F1} {#showme one}");
    run("#bind {F2} {#showme two}");
    run("#bind {KpadDivide} {#showme divide}");
    run("#bind {Alt-F3} {#showme alt three}");
    run("#bind {F4} {#showme four}");
    struct key_case {
        const char *code;
        int bits;
        bool application_keypad;
        const char *shown;
    };
    const key_case cases[] = {
        {"ESCOP", 0, false, "one\n"},
        {"ESCOQ", 0, false, "divide\n"},
        {"ESCOR", 1, false, "alt three\n"},
        {"ESCOR", 0, false, "#Unbound keycode: KpadMultiply\n"},
        {"ESCOS", 0, false, "four\n"},
        {"ESCOS", 1, false, "#Unbound keycode: Alt-KpadMinus\n"},
        {"ESCOP", 0, true, "#Unbound keycode: KpadNumLock\n"},
        {"ESCOQ", 0, true, "divide\n"},
        {"ESCOR", 1, true, "#Unbound keycode: Alt-KpadMultiply\n"},
        {"ESCOS", 0, true, "#Unbound keycode: KpadMinus\n"},
    };
    // Before the terminal's answer and after one that is not xterm's.
    for (bool identified : {false, true}) {
        if (identified) bind_xterm(false);
        for (const auto &c : cases) {
            keypad = c.application_keypad;
            EXPECT_EQ(press(c.code, c.bits), c.shown) << c.code << " bits " << c.bits << " keypad "
                                                      << keypad << " identified " << identified;
        }
    }
}

TEST_F(Bindings, RawCodeWinsOverName) {
    run("#bind {ESC[11~} {#showme a}");
    run("#bind {F1} {#showme b}");
    EXPECT_EQ(press("ESC[11~"), "a\n");
    EXPECT_EQ(press("ESC[[A"), "b\n");
}

TEST_F(Bindings, AltBindings) {
    run("#bind {Alt-F1} {#showme alt F1}");
    run("#bind {Alt-x} {#showme alt x}");
    EXPECT_EQ(press("ESC[11~", 1), "alt F1\n");
    EXPECT_EQ(press("Alt-x"), "alt x\n");
    EXPECT_EQ(press("ESC[12~", 1), "#Unbound keycode: Alt-F2\n");
}

TEST_F(Bindings, UnboundKeysAreReportedByNameOrCode) {
    EXPECT_EQ(press("ESC[25~"), "#Unbound keycode: F13\n");
    EXPECT_EQ(press("^G"), "#Unbound keycode: ^G\n");
    EXPECT_EQ(press("ESC[99~"), "#Unbound keycode: ESC[99~\n");
    EXPECT_EQ(press("ESC[99~", 0, false), "");
    // An Alt name longer than the scratch buffer is cut, never overrun.
    std::string long_code(200, 'k');
    EXPECT_EQ(press(long_code.c_str(), 1),
              "#Unbound keycode: Alt-" + long_code.substr(0, 59) + "\n");
}

TEST_F(Bindings, BindingThatRemovesItselfRunsToItsEnd) {
    run("#bind {F2} {#unbind {F*};#showme still running}");
    run("#bind {F3} {#showme three}");
    EXPECT_EQ(press("ESC[12~"), "#Ok. {F2} is no longer bound.\n#Ok. {F3} is no longer bound.\n"
                                "still running\n");
    EXPECT_EQ(press("ESC[13~"), "#Unbound keycode: F3\n");
}

TEST_F(Bindings, ListingAndRemoving) {
    run("#bind {F1} {say one}");
    run("#bind {F2} {say two}");
    run("#bind {^G} {say bell}");
    run("#bind {F1} {say first}"); // replaces
    EXPECT_EQ(bindnum, 4);
    std::string all = run("#bind");
    EXPECT_EQ(all.rfind("#Bound keys:\n", 0), 0u) << all;
    EXPECT_NE(all.find("{F1~7~}={say first~7~}"), std::string::npos) << all;
    EXPECT_EQ(all.find("say one"), std::string::npos) << all;
    std::string some = run("#bind {F*}");
    EXPECT_NE(some.find("{F2~7~}={say two~7~}"), std::string::npos) << some;
    EXPECT_EQ(some.find("bell"), std::string::npos) << some;
    EXPECT_EQ(run("#bind {X*}"), "#No match(es) found for {X*}\n");
    EXPECT_EQ(run("#unbind {^G}"), "#Ok. {^G} is no longer bound.\n");
    EXPECT_EQ(run("#unbind {^G}"), "#No match(es) found for {^G}\n");
    EXPECT_EQ(run("#unbind {F*}"),
              "#Ok. {F1} is no longer bound.\n#Ok. {F2} is no longer bound.\n");
    EXPECT_EQ(nullsession->binds->nval, 0);
}

TEST_F(Bindings, MessagesFollowTheBindClass) {
    nullsession->mesvar[MSG_BIND] = false;
    EXPECT_EQ(run("#bind {F1} {say one}"), "");
    EXPECT_EQ(run("#unbind {F1}"), "");
    EXPECT_EQ(run("#unbind {F1}"), "");
    EXPECT_EQ(bindnum, 1);
}

} // namespace
