/* Bank 1 of the truth game: the level. Enemies act through a table of
   functions, a switch over the tile under the player picks a reaction, and
   the level map and its tiles are constant data kept beside the code. */
#include "game.h"

const unsigned char level_map[64] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1,
    1, 0, 2, 0, 0, 3, 0, 1, 1, 0, 0, 4, 0, 0, 5, 1,
    1, 0, 6, 0, 0, 0, 0, 1, 1, 7, 0, 0, 2, 0, 0, 1,
    1, 0, 0, 3, 0, 0, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
const unsigned char wall_tiles[32] = {
    0xFF, 0xFF, 0x81, 0xFF, 0xBD, 0xC3, 0xA5, 0xDB,
    0xA5, 0xDB, 0xBD, 0xC3, 0x81, 0xFF, 0xFF, 0xFF,
    0x00, 0x00, 0x3C, 0x3C, 0x42, 0x7E, 0x81, 0xFF,
    0x81, 0xFF, 0x42, 0x7E, 0x3C, 0x3C, 0x00, 0x00,
};
const char text_level[] = "LIVELLO 1";
const char text_key[] = "CHIAVE!";

static unsigned char player;
static unsigned char enemy_phase;
static unsigned char has_key;

static void enemy_wait(void) { enemy_phase++; }
static void enemy_walk(void) { if (player > 16) player--; }
static void enemy_chase(void) { if (player < 62) player++; else player = 17; }

typedef void (*enemy_t)(void);
static const enemy_t enemies[] = { enemy_wait, enemy_walk, enemy_chase, enemy_walk };

void level_init(void)
{
    copy_tiles((unsigned char *)0x8300, wall_tiles, sizeof wall_tiles);
    print_at(5, text_level);
    player = 17;
    has_key = 0;
}

/* What the tile under the player does. */
static unsigned char touch(unsigned char tile)
{
    switch (tile) {
    case 0: return 0;
    case 1: player--; break;
    case 2: score++; break;
    case 3: score += 5; break;
    case 4: has_key = 1; print_at(6, text_key); break;
    case 5: if (has_key) far_call(2, music_start); break;
    case 6: enemy_phase = 0; break;
    case 7: player = 17; break;
    }
    return 1;
}

void level_step(void)
{
    unsigned char k = read_keys();
    if (k & 0x01 && player < 63) player++;
    if (k & 0x02 && player > 0) player--;
    enemies[(frame >> 2) & 3]();
    if (touch(level_map[player & 63]))
        score++;
}
