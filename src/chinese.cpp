// Chinese numerals turned into decimal digits: 一千二百三十四 becomes 1234. Games that
// write counts and amounts this way are read through #ctoi.
#include "zorvek.h"

const char *const cdigit[16] = {"零", "一", "二", "三", "四", "五", "六", "七",
                                "八", "九", "十", "百", "千", "万", "兩", "萬"};

namespace {

enum { ZERO = 0, TEN = 10, HUNDRED = 11, THOUSAND = 12, TEN_THOUSAND = 13, LIANG = 14, WAN = 15 };

// Powers of ten of the units; 0 stands for "no unit".
int exponent(int token) {
    switch (token) {
    case TEN: return 1;
    case HUNDRED: return 2;
    case THOUSAND: return 3;
    case TEN_THOUSAND:
    case WAN: return 4;
    default: return 0;
    }
}

int digit_value(int token) {
    return token == LIANG ? 2 : token;
}

// The digits written so far. `total` counts every digit the number has, also those that
// no longer fit, so the last digit can still be told apart from a cut one.
struct digits {
    char *buf;
    size_t room; // digits that fit, the NUL not counted
    size_t total = 0;
    void put(char c) {
        if (total < room) buf[total] = c;
        total++;
    }
    void zeros(int n) {
        for (int i = 0; i < n; i++)
            put('0');
    }
    void replace_last(char c) {
        if (total && total <= room) buf[total - 1] = c;
    }
};

} // namespace

/*
 * The digits are written from the left while the tokens are read: a digit right after
 * a unit of hundred or more waits ("pending") until the next unit or the end shows how
 * many zeros stand between them, and each unit writes the zeros that the previous one
 * still owed. A run of ten-thousands after a unit writes four zeros for every three
 * bytes read, so the digits may outgrow the text: they stop at the end of the buffer.
 */
void ctoi(char *input, size_t size) {
    int tokens[BUFFER_SIZE / 3 + 1];
    int ntok = 0;
    const char *p = input;
    while (strnlen(p, 3) == 3 && ntok < static_cast<int>(sizeof tokens / sizeof *tokens)) {
        int t = 0;
        while (t < 16 && memcmp(p, cdigit[t], 3))
            t++;
        if (t == 16) break;
        tokens[ntok++] = t;
        p += 3;
    }

    digits out{input, size - 1};
    int last = 0;     // exponent of the last unit seen, 0 for none
    int pending = -1; // a digit waiting for its place, -1 for none
    for (int i = 0; i < ntok; i++) {
        int t = tokens[i];
        if (t == ZERO) {
            if (i + 1 < ntok && tokens[i + 1] == TEN)
                t = 1; // 零十 reads as 一十
            else
                continue;
        }
        if (t == TEN && i == 0) {
            out.put('1');
            last = 1;
        } else if (!exponent(t)) {
            if (last >= 2) {
                pending = digit_value(t);
            } else {
                out.put(static_cast<char>('0' + digit_value(t)));
                last = 0;
            }
        } else if (exponent(t) == 4) {
            if (last) out.zeros(last);
            pending = -1;
            last = 4;
        } else if (!last) {
            last = exponent(t);
        } else {
            int e = exponent(t);
            if (last - e >= 2) out.zeros(last - e - 1);
            out.put(static_cast<char>('0' + (pending < 0 ? 0 : pending)));
            pending = -1;
            last = e;
        }
    }
    if (last) {
        out.zeros(last);
        if (pending >= 0) out.replace_last(static_cast<char>('0' + pending));
    }
    if (!out.total) out.put('0');
    input[out.total < out.room ? out.total : out.room] = '\0';
}
