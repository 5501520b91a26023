/* Bank 2 of the truth game: the music driver, a note table and a switch over
   the commands of the song. */
#include "game.h"

/* music_tick takes one command from song on each call that finds no wait pending, and play turns a
   note into writes to sound channel 1. Calls with wait above zero only count it down. music_start
   rewinds the song and clears the wait but leaves volume as it was. */
#define REG_NR11 (*(volatile unsigned char *)0xFF11)
#define REG_NR12 (*(volatile unsigned char *)0xFF12)
#define REG_NR13 (*(volatile unsigned char *)0xFF13)
#define REG_NR14 (*(volatile unsigned char *)0xFF14)

const unsigned char song[24] = {
    0x10, 0x02, 0x13, 0x02, 0x15, 0x04, 0x20, 0x18,
    0x04, 0x11, 0x02, 0x30, 0x15, 0x02, 0x18, 0x04,
    0x40, 0x20, 0x10, 0x02, 0x11, 0x04, 0x50, 0x00,
};
const unsigned int notes[8] = { 0x02C, 0x09D, 0x107, 0x16B, 0x1C9, 0x223, 0x277, 0x2C6 };

static unsigned char position;
static unsigned char wait;
static unsigned char volume = 0xF0;

static void play(unsigned char note)
{
    unsigned int f = notes[note & 7];
    REG_NR11 = 0x80;
    REG_NR12 = volume;
    REG_NR13 = (unsigned char)f;
    REG_NR14 = 0x80 | (unsigned char)(f >> 8);
}

void music_start(void)
{
    position = 0;
    wait = 0;
}

void music_tick(void)
{
    unsigned char cmd;
    if (wait) {
        wait--;
        return;
    }
    cmd = song[position];
    switch (cmd >> 4) {
    case 0: wait = cmd; break;
    /* A note takes two bytes: 0x10, 0x02 plays notes[0] and then leaves two idle ticks before the
       next command. */
    case 1: play(cmd); wait = song[position + 1]; position++; break;
    case 2: volume = 0xF0; break;
    case 3: volume = 0x80; break;
    case 4: volume = 0x40; break;
    /* The increment below wraps 0xFF to 0, which restarts the song. */
    case 5: position = 0xFF; break;
    case 6: play(0); break;
    }
    position++;
    if (position >= sizeof song)
        position = 0;
}
