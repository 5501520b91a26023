/* Bank 0 of the graphics truth ROM: tiles copied into video RAM the ways
   games do it. A routine taking the first tile, the count and the data
   (sdcc passes them in registers and on the stack), a one-plane font
   written twice per row, a table of (tiles, count) walked by a loop, a coin
   put at a slot only known at run time, a CGB palette written through its
   data port, all after selecting the bank the tiles are in. */
#include "gfx.h"

struct tile_source {
    const unsigned char *data;
    unsigned char count;
};

static const struct tile_source ground[] = {
    { grass_tiles, 3 },
    { water_tiles, 2 },
    { rock_tiles, 5 },
};

static const unsigned char palette[8] = { 0xFF, 0x7F, 0xB5, 0x56, 0x4A, 0x29, 0x00, 0x00 };

static unsigned char frame;
static unsigned char free_slot;

void set_tiles(unsigned char first, unsigned char count, const unsigned char *data)
{
    unsigned char *dst = VRAM_TILES + (unsigned int)first * 16;
    unsigned int n = (unsigned int)count * 16;
    while (n--)
        *dst++ = *data++;
}

void set_font(unsigned char first, unsigned char count, const unsigned char *data)
{
    unsigned char *dst = (unsigned char *)0x9000 + (unsigned int)first * 16;
    unsigned char rows = count * 8;
    while (rows--) {
        unsigned char bits = *data++;
        *dst++ = bits;
        *dst++ = bits;
    }
}

static void load_ground(unsigned char first)
{
    unsigned char i;
    for (i = 0; i < sizeof ground / sizeof ground[0]; i++) {
        set_tiles(first, ground[i].count, ground[i].data);
        first += ground[i].count;
    }
}

static void set_palette(void)
{
    unsigned char i;
    REG_BCPS = 0x80;
    for (i = 0; i < sizeof palette; i++)
        REG_BCPD = palette[i];
}

void vblank_isr(void) __interrupt
{
    frame++;
    if ((frame & 15) == 0)
        free_slot = frame >> 4;
}

void main(void)
{
    REG_LCDC = 0;
    MBC_BANK = 1;
    set_palette();
    REG_BGP = 0xE4;
    set_tiles(0, 4, ship_tiles);
    set_font(0, 12, font_tiles);
    load_ground(16);
    REG_LCDC = 0x91;
    REG_IE = 1;
    __asm__("ei");
    for (;;) {
        __asm__("halt");
        if (free_slot) {
            MBC_BANK = 1;
            set_tiles(free_slot + 32, 2, coin_tiles);
            free_slot = 0;
        }
    }
}
