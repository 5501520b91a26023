/* What the truth game's banks share: the helpers in bank 0 and the entry
   points of the switched banks. */
#ifndef TRUTH_GAME_H
#define TRUTH_GAME_H

#define MBC_BANK (*(volatile unsigned char *)0x2000)
#define REG_IE (*(volatile unsigned char *)0xFFFF)
#define REG_JOYP (*(volatile unsigned char *)0xFF00)
#define REG_LCDC (*(volatile unsigned char *)0xFF40)
#define REG_BGP (*(volatile unsigned char *)0xFF47)
#define VRAM_TILES ((unsigned char *)0x8000)
#define VRAM_MAP ((unsigned char *)0x9800)

typedef void (*handler_t)(void);

/* crt0.s */
void far_call(unsigned char bank, handler_t fn);

/* game.c, bank 0 */
extern unsigned char frame;
extern unsigned char score;
void register_handler(handler_t fn);
void print_at(unsigned char column, const char *text);
void copy_tiles(unsigned char *dst, const unsigned char *src, unsigned char count);
unsigned char read_keys(void);

/* bank1.c */
void level_init(void);
void level_step(void);

/* bank2.c */
void music_start(void);
void music_tick(void);

#endif
