/* Bank 0 of the arithmetic truth ROM: main, the VBlank handler, and two
   functions whose last arguments come on the stack, so that sdcc ends
   them as it ends its runtime's routines. */
#include "arith.h"

volatile unsigned char results[16];
volatile long long_in = 123457L;
volatile float float_in = 3.25f;
static unsigned char frames;

long scaled(long a, long b, unsigned char shift)
{
    return (a * b) >> shift;
}

float blend(float a, float b, float weight)
{
    return a + (b - a) * weight;
}

void main(void)
{
    long x = long_in * 1000L;
    x = x / 7 + x % 13;
    results[0] = (unsigned char)x;
    results[1] = (unsigned char)scaled(x, long_in, 3);
    far_call(1, long_sums);
    far_call(1, float_sums);
    far_call(2, sort_scores);
    results[2] = (unsigned char)(long)blend(float_in, 10.0f, 0.25f);
    for (;;) {
        if (frames & 1)
            results[3] = (unsigned char)(long_in / (long)(frames + 1));
        else
            results[3] = (unsigned char)scaled(long_in, (long)frames, 1);
    }
}

void vblank_isr(void) __critical __interrupt(0)
{
    frames++;
}
