/* Tiles copied by functions called with their source: a font routine
   taking the glyphs and their count, writing each byte to both planes, and
   a copy taking the source and a 16-bit length (sdcc passes both in
   registers) that writes where a pointer kept in RAM says, called directly
   and from a loop over a table; all tiles in bank 1. */
#include "gfx.h"

struct load {
    const unsigned char *src;
    unsigned int length;
};

static const struct load loads[] = {
    { grass_tiles, sizeof grass_tiles },
    { water_tiles, sizeof water_tiles },
    { rock_tiles, sizeof rock_tiles },
};

static volatile unsigned char *vram_at;

void copy_vram(const unsigned char *src, unsigned int length)
{
    while (length != 0) {
        *vram_at++ = *src++;
        length--;
    }
}

void load_font(const unsigned char *glyphs, unsigned char count)
{
    volatile unsigned char *dst = (volatile unsigned char *)0x9000;
    unsigned int bytes = (unsigned int)count * 8;
    for (; bytes != 0; bytes--) {
        *dst++ = *glyphs;
        *dst++ = *glyphs++;
    }
}

static void load_all(const struct load *table, unsigned char count)
{
    while (count--) {
        copy_vram(table->src, table->length);
        table++;
    }
}

void vblank_isr(void) __interrupt
{
}

void main(void)
{
    REG_LCDC = 0;
    MBC_BANK = 1;
    load_font(font_tiles, sizeof font_tiles / 8);
    vram_at = (volatile unsigned char *)0x8000;
    copy_vram(ship_tiles, sizeof ship_tiles);
    vram_at = (volatile unsigned char *)0x8100;
    load_all(loads, sizeof loads / sizeof loads[0]);
    vram_at = (volatile unsigned char *)0x8800;
    copy_vram(coin_tiles, sizeof coin_tiles);
    REG_BGP = 0xE4;
    REG_LCDC = 0x91;
    for (;;)
        __asm__("halt");
}
