// The telnet protocol: option negotiation, prompt marks, window sizes.
#pragma once

// Telnet bytes the rest of the program needs by name.
constexpr unsigned char IAC = 255;
constexpr unsigned char TELNET_GA = 249;
constexpr unsigned char TELNET_EOR = 239;
constexpr unsigned char TELOPT_COMPRESS2 = 86;
constexpr unsigned char TELOPT_MSDP = 69;
constexpr unsigned char TELOPT_GMCP = 201;

// What do_telnet_protocol returns when it did not simply use up a number of bytes.
constexpr int TELNET_INCOMPLETE = -1; // wait for more data, keep the bytes from the IAC on
constexpr int TELNET_PROMPT_END = -2; // IAC GA or IAC EOR
constexpr int TELNET_DATA_255 = -3;   // IAC IAC: one data byte 255
constexpr int TELNET_START_MCCP = -4; // IAC SB COMPRESS2 IAC SE: the stream is compressed from here

// `used`, when given, receives the length of every complete command, whatever the result
// says: the reader skips exactly that (an escaped byte makes a start of compression longer).
int do_telnet_protocol(const char *data, int nb, session *ses, int *used = nullptr);
void telnet_send_ttype(session *ses);
// What the script layer does with the out-of-band protocols. The wire layer may not call up
// into the layer that sets variables and runs hooks, so that layer registers these at start
// (dependency inversion: telnet knows only the pointers). A null pointer drops the data.
struct out_of_band_handlers {
    void (*gmcp_agreed)(session *ses); // the server offered GMCP and we agreed
    void (*gmcp_message)(session *ses, const char *data, size_t len);
    void (*msdp_message)(session *ses, const char *data, size_t len);
};
void set_out_of_band_handlers(const out_of_band_handlers &h);
// IAC SB option data IAC SE, with every 255 in the data doubled.
void telnet_send_subnegotiation(session *ses, unsigned char option, const char *data, size_t len);
// The reader calls this first with every read: while a long subnegotiation (one of an extension
// switched on) is being collected it takes the bytes that belong to it and returns how many.
int telnet_collecting(const char *data, int nb, session *ses);
void telnet_command(const char *arg, session *ses);
void telnet_send_naws(session *ses);
void telnet_resize_all();
void telnet_write_line(const char *line, session *ses, bool nl);
// Rows of the output area, the height the window-size answers give.
int window_height();
