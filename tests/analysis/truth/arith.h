/* What the arithmetic truth ROM's banks share. Every routine of sdcc's
   runtime it uses (long multiply and divide, float, qsort) takes its stack
   arguments off itself and returns by popping its return address into HL
   and jumping there; so do this program's functions with stack arguments. */
#ifndef TRUTH_ARITH_H
#define TRUTH_ARITH_H

typedef void (*handler_t)(void);

/* crt0.s */
void far_call(unsigned char bank, handler_t fn);

/* arith.c, bank 0 */
extern volatile unsigned char results[16];
extern volatile long long_in;
extern volatile float float_in;
long scaled(long a, long b, unsigned char shift);
float blend(float a, float b, float weight);

/* arith_bank1.c */
void long_sums(void);
void float_sums(void);

/* arith_bank2.c */
void sort_scores(void);

#endif
