/* Bank 2 of the arithmetic truth ROM: qsort with a comparison function
   that it calls through a pointer. */
#include <stdlib.h>

#include "arith.h"

static int scores[10] = {7, -3, 12, 0, 5, 99, -40, 8, 31, 2};
static long distances[5] = {900000L, -5L, 70000L, 12L, 300L};

static int by_score(const void *a, const void *b)
{
    return *(const int *)a - *(const int *)b;
}

static int by_distance(const void *a, const void *b)
{
    const long d = *(const long *)a - *(const long *)b;
    return d < 0 ? -1 : d > 0;
}

void sort_scores(void)
{
    qsort(scores, 10, sizeof scores[0], by_score);
    results[13] = (unsigned char)scores[0];
    qsort(distances, 5, sizeof distances[0], by_distance);
    results[14] = (unsigned char)distances[4];
}
