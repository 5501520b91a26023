/* Tiles copied through pointers to volatile bytes, counted down in 16 bits:
   the font of one plane first (each byte stored twice), then the tiles of
   two planes, all from bank 1. */
#include "gfx.h"

void vblank_isr(void) __interrupt
{
}

void main(void)
{
    volatile unsigned char *dst;
    const unsigned char *src;
    unsigned int n;
    REG_LCDC = 0;
    MBC_BANK = 1;
    dst = (volatile unsigned char *)0x9000;
    src = font_tiles;
    n = sizeof font_tiles;
    while (n--) {
        unsigned char bits = *src++;
        *dst++ = bits;
        *dst++ = bits;
    }
    dst = (volatile unsigned char *)0x8000;
    src = ship_tiles;
    for (n = sizeof ship_tiles; n != 0; n--)
        *dst++ = *src++;
    src = grass_tiles;
    n = sizeof grass_tiles + sizeof water_tiles;
    do
        *dst++ = *src++;
    while (--n);
    dst = (volatile unsigned char *)0x8400;
    src = rock_tiles;
    n = sizeof rock_tiles;
    while (n) {
        *dst = *src;
        dst++;
        src++;
        n--;
    }
    dst = (volatile unsigned char *)0x8800;
    for (n = 0; n < sizeof coin_tiles; n++)
        dst[n] = coin_tiles[n];
    REG_BGP = 0xE4;
    REG_LCDC = 0x91;
    for (;;)
        __asm__("halt");
}
