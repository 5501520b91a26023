#!/usr/bin/env python3
"""Whole pictures: reads the bank files of exports (tovik-dump --asm, without
--hex) and counts the pictures shorter than a tile and those that end in a
partial tile; given a second set of exports of the same ROMs (--run), counts
the pictures of the first that do not lie whole inside one picture of the
second.

Usage: whole_pictures.py DEFAULT_ROOT [RUN_ROOT]
Each ROOT holds one export folder per ROM, with the same names in both."""
import os
import re
import sys

LINE = re.compile(r'^\t\.incbin "gfx/[0-9A-F]+_[0-9A-F]{4}\.(\dbpp)"\t; 0x([0-9A-F]+): [^:]*: (\d+) byte')


def pictures(folder):
    found = []
    for name in sorted(os.listdir(folder)):
        if not (name.startswith('bank_') and name.endswith('.s')):
            continue
        with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
            for line in f:
                m = LINE.match(line)
                if m:
                    tile = 8 if m.group(1) == '1bpp' else 16
                    found.append((int(m.group(2), 16), int(m.group(3)), tile))
    return sorted(found)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    first = sys.argv[1]
    second = sys.argv[2] if len(sys.argv) == 3 else None
    totals = {'roms': 0, 'pictures': 0, 'short': 0, 'partial': 0, 'run_pictures': 0, 'run_short': 0,
              'run_partial': 0, 'not_whole': 0}
    for rom in sorted(os.listdir(first)):
        folder = os.path.join(first, rom)
        if not os.path.isdir(folder):
            continue
        plain = pictures(folder)
        short = sum(1 for _, length, tile in plain if length < tile)
        partial = sum(1 for _, length, tile in plain if length % tile)
        line = f'{rom:32} pictures {len(plain):4}  short {short:3}  partial {partial:3}'
        totals['roms'] += 1
        totals['pictures'] += len(plain)
        totals['short'] += short
        totals['partial'] += partial
        if second:
            run = pictures(os.path.join(second, rom))
            run_short = sum(1 for _, length, tile in run if length < tile)
            run_partial = sum(1 for _, length, tile in run if length % tile)
            not_whole = sum(1 for start, length, _ in plain
                            if not any(s <= start and start + length <= s + l for s, l, _ in run))
            line += f'  | run pictures {len(run):4}  short {run_short:3}  partial {run_partial:3}  not whole {not_whole:3}'
            totals['run_pictures'] += len(run)
            totals['run_short'] += run_short
            totals['run_partial'] += run_partial
            totals['not_whole'] += not_whole
        print(line)
    print(' '.join(f'{k}={v}' for k, v in totals.items() if second or not k.startswith(('run', 'not'))))


if __name__ == '__main__':
    main()
