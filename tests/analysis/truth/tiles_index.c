/* Tiles copied with loops that count in 16 bits and index both sides: the
   font of one plane first, each byte written to both planes, then the
   tiles of two planes, all from bank 1. */
#include "gfx.h"

#define VRAM ((unsigned char *)0x8000)

void vblank_isr(void) __interrupt
{
}

void main(void)
{
    unsigned int i;
    REG_LCDC = 0;
    MBC_BANK = 1;
    for (i = 0; i < sizeof font_tiles; i++) {
        VRAM[0x1000 + 2 * i] = font_tiles[i];
        VRAM[0x1000 + 2 * i + 1] = font_tiles[i];
    }
    for (i = 0; i < sizeof ship_tiles; i++)
        VRAM[i] = ship_tiles[i];
    for (i = 0; i < sizeof grass_tiles; i++)
        VRAM[0x100 + i] = grass_tiles[i];
    for (i = 0; i < sizeof water_tiles; i++)
        VRAM[0x200 + i] = water_tiles[i];
    for (i = 0; i < sizeof rock_tiles; i++)
        VRAM[0x300 + i] = rock_tiles[i];
    for (i = 0; i != sizeof coin_tiles; ++i)
        VRAM[0x400 + i] = coin_tiles[i];
    REG_BGP = 0xE4;
    REG_LCDC = 0x91;
    for (;;)
        __asm__("halt");
}
