/* Bank 0 of the truth game: a state machine over the title, play, pause and
   game-over screens, handlers registered by address and called through a
   pointer, a switch over input events, tiles and texts in ROM, and calls
   into banks 1 and 2. */
#include "game.h"

/* Each pass of main's loop halts until an interrupt, samples the joypad, runs the screen chosen by
   state, lets react handle the direction bits, and then runs the registered handlers. The screens
   and react share state, keys and score, while vblank_isr only advances frame, which times the
   palette blink and the score bonus. Bank 2 must be selected while the handlers run, because
   music_tick is reached through a plain pointer. */
const unsigned char font_tiles[48] = {
    0x3C, 0x3C, 0x66, 0x66, 0x6E, 0x6E, 0x76, 0x76,
    0x66, 0x66, 0x66, 0x66, 0x3C, 0x3C, 0x00, 0x00,
    0x18, 0x18, 0x38, 0x38, 0x18, 0x18, 0x18, 0x18,
    0x18, 0x18, 0x18, 0x18, 0x7E, 0x7E, 0x00, 0x00,
    0xFF, 0x00, 0x81, 0x7E, 0xA5, 0x5A, 0x81, 0x7E,
    0xBD, 0x42, 0x99, 0x66, 0x81, 0x7E, 0xFF, 0x00,
};
const char text_title[] = "PREMI START";
const char text_pause[] = "PAUSA";
const char text_over[] = "PARTITA FINITA";

unsigned char frame;
unsigned char score = 3;
static unsigned char state;
static unsigned char keys;
static unsigned char handler_count;
static handler_t handlers[6];

void register_handler(handler_t fn)
{
    /* Registrations past the sixth are dropped silently. */
    if (handler_count < 6)
        handlers[handler_count++] = fn;
}

static void run_handlers(void)
{
    unsigned char i;
    for (i = 0; i < handler_count; i++)
        handlers[i]();
}

void copy_tiles(unsigned char *dst, const unsigned char *src, unsigned char count)
{
    while (count--)
        *dst++ = *src++;
}

void print_at(unsigned char column, const char *text)
{
    unsigned char *cell = VRAM_MAP + column;
    /* Tile numbers start at the space character, so 'A' (65) becomes tile 33; the terminator is
       not written. */
    while (*text)
        *cell++ = (unsigned char)(*text++ - ' ');
}

unsigned char read_keys(void)
{
    unsigned char k;
    /* Writing 0x20 selects the direction row, which fills bits 0-3; 0x10 selects the buttons,
       which go to bits 4-7. Pressed keys read as 0, so the final inversion makes them 1 and Start
       becomes 0x80. */
    REG_JOYP = 0x20;
    k = REG_JOYP & 0x0F;
    REG_JOYP = 0x10;
    k |= (REG_JOYP & 0x0F) << 4;
    REG_JOYP = 0x30;
    return (unsigned char)~k;
}

static void blink_palette(void)
{
    REG_BGP = (frame & 8) ? 0xE4 : 0x1B;
}

static void count_frames(void)
{
    if ((frame & 63) == 0 && state == 1)
        score++;
}

static void on_title(void)
{
    print_at(4, text_title);
    if (keys & 0x80) {
        far_call(1, level_init);
        state = 1;
    }
}

static void on_play(void)
{
    far_call(1, level_step);
    if (keys & 0x80)
        state = 2;
}

static void on_pause(void)
{
    print_at(7, text_pause);
    if (keys & 0x40)
        state = 1;
}

static void on_over(void)
{
    print_at(3, text_over);
    if (keys & 0x80)
        state = 0;
}

static const handler_t screens[] = { on_title, on_play, on_pause, on_over };

/* What each key does; sdcc turns the dense switch into a jump table. */
static unsigned char react(unsigned char key)
{
    switch (key) {
    case 0: return score;
    case 1: score += 2; break;
    case 2: score = 0; break;
    case 3: state = 3; break;
    case 4: print_at(0, text_pause); break;
    case 5: return frame;
    case 6: state = 0; break;
    case 7: score--; break;
    case 8: blink_palette(); break;
    case 9: return keys;
    }
    return state;
}

void vblank_isr(void) __interrupt
{
    frame++;
}

void main(void)
{
    REG_LCDC = 0;
    copy_tiles(VRAM_TILES, font_tiles, sizeof font_tiles);
    register_handler(&blink_palette);
    register_handler(&count_frames);
    /* music_start is called directly, so its bank has to be in place first. */
    MBC_BANK = 2;
    music_start();
    register_handler(&music_tick);
    REG_LCDC = 0x91;
    REG_IE = 1;
    __asm__("ei");
    for (;;) {
        __asm__("halt");
        keys = read_keys();
        screens[state & 3]();
        /* With no direction held react returns score, so a score above 200 ends the game. */
        if (react(keys & 15) > 200)
            state = 3;
        MBC_BANK = 2;
        run_handlers();
        MBC_BANK = 1;
    }
}
