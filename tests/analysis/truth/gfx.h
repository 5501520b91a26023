/* What the graphics truth ROM's two files share: the registers it writes
   and the tiles kept in bank 1. */
#ifndef TRUTH_GFX_H
#define TRUTH_GFX_H

#define MBC_BANK (*(volatile unsigned char *)0x2000)
#define REG_IE (*(volatile unsigned char *)0xFFFF)
#define REG_LCDC (*(volatile unsigned char *)0xFF40)
#define REG_BGP (*(volatile unsigned char *)0xFF47)
#define REG_OBP0 (*(volatile unsigned char *)0xFF48)
#define REG_BCPS (*(volatile unsigned char *)0xFF68)
#define REG_BCPD (*(volatile unsigned char *)0xFF69)
#define VRAM_TILES ((unsigned char *)0x8000)

/* gfx_data.c, bank 1: tiles only. */
extern const unsigned char ship_tiles[64];
extern const unsigned char font_tiles[96];
extern const unsigned char grass_tiles[48];
extern const unsigned char water_tiles[32];
extern const unsigned char rock_tiles[80];
extern const unsigned char coin_tiles[32];

#endif
