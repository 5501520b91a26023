/* Bank 1 of the arithmetic truth ROM: sums in long and float, each result
   used after the runtime routine that made it returns. */
#include "arith.h"

const char text_bank[] = "BANCO UNO";
const long steps[6] = {1L, -70000L, 123456789L, 42L, -1L, 65536L};

void long_sums(void)
{
    long total = 0;
    for (unsigned char i = 0; i < 6; ++i) {
        total += steps[i] * (long)(i + 3);
        total %= 1000003L;
        results[4 + i] = (unsigned char)(total / 17);
    }
    results[10] = (unsigned char)text_bank[(unsigned char)total & 7];
}

void float_sums(void)
{
    float f = float_in;
    for (unsigned char i = 0; i < 4; ++i) {
        f = f * 1.5f - (float)i;
        if (f > 50.0f)
            f = f / 3.0f;
    }
    results[11] = (unsigned char)(unsigned long)f;
    results[12] = f < (float)long_in;
}
