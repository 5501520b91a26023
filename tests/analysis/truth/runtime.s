; Hand-written truth ROM: code that only the running program shows the way
; to. Banked calls whose address and bank follow the call, return addresses
; pushed before a jump, handlers whose addresses are written into RAM and
; called through it, a table of handlers copied to RAM, a bank kept in a
; variable, data copied to RAM and read back, and numbers that look like
; addresses but are counts and offsets.
	.module runtime
	.globl	_main, _vblank_isr
	.globl	copy_bytes, ___sdcc_call_hl, current_bank

	.area	_DATA
handler:
	.ds	2
handler_table:
	.ds	6
level_bank:
	.ds	1
palette_copy:
	.ds	8
counter:
	.ds	1

	.area	_CODE
_main::
	; a banked call: the routine's address and bank follow the call
	call	banked_call
	.dw	bank1_init
	.db	1
	call	banked_call
	.dw	bank2_sound
	.db	2
	call	banked_call
	.dw	bank1_scroll
	.db	1
	; a return address pushed before a jump: the routine returns there
	ld	hl,#after_wait
	push	hl
	jp	wait_lines
after_wait:
	; a handler installed a byte at a time, called through RAM later
	ld	hl,#handler
	ld	(hl),#<on_timer
	inc	hl
	ld	(hl),#>on_timer
	; a table of handlers copied to RAM, called by index
	ld	hl,#handler_table
	ld	de,#handlers_rom
	ld	bc,#6
	call	copy_bytes
	; data copied to RAM, then read back by address
	ld	hl,#palette_copy
	ld	de,#palettes
	ld	bc,#8
	call	copy_bytes
	ld	hl,#palette_copy + 3
	ld	a,(hl)
	ldh	(0xFF47),a
	; the bank of the level, kept in a variable
	ld	a,#2
	ld	(level_bank),a
main_loop:
	call	call_handler
	ld	a,(counter)
	and	a,#3
	call	call_from_table
	ld	a,(level_bank)
	ld	(0x2000),a
	call	bank2_level
	ld	a,(current_bank)
	ld	(0x2000),a
	; counts and offsets that are not addresses
	ld	hl,#0x0007
	add	hl,bc
	ld	hl,#0x0002
	add	hl,sp
	ld	a,(hl)
	ld	bc,#0x0150
count_down:
	dec	bc
	ld	a,b
	or	a,c
	jr	nz,count_down
	jr	main_loop

; Calls the routine whose address and bank follow the call, then returns
; past them to the caller, in the caller's bank.
banked_call:
	pop	hl
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ld	a,(hl+)
	push	hl
	ld	c,a
	ldh	a,(current_bank)
	push	af
	ld	a,c
	ldh	(current_bank),a
	ld	(0x2000),a
	ld	h,d
	ld	l,e
	call	___sdcc_call_hl
	pop	af
	ldh	(current_bank),a
	ld	(0x2000),a
	ret

; Waits for line 144; returns to whatever was pushed.
wait_lines:
	ldh	a,(0xFF44)
	cp	a,#144
	jr	nz,wait_lines
	ret

call_handler:
	ld	hl,#handler
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jp	(hl)

; A: index 0-2 in the handlers copied to RAM.
call_from_table:
	cp	a,#3
	ret	nc
	add	a,a
	ld	hl,#handler_table
	add	a,l
	ld	l,a
	ld	a,h
	adc	a,#0
	ld	h,a
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jp	(hl)

on_timer:
	ld	hl,#counter
	inc	(hl)
	ld	a,(hl)
	ldh	(0xFF06),a
	ret

palettes:
	.db	0xE4, 0xE4, 0x1B, 0xD2, 0x21, 0xC5, 0xC0, 0xC9

handlers_rom:
	.dw	on_step_a, on_step_b, on_step_c

on_step_a:
	ld	a,#0x10
	ldh	(0xFF10),a
	xor	a,a
	ldh	(0xFF11),a
	ret

on_step_b:
	ld	a,#0x20
	ldh	(0xFF10),a
	ld	a,#0x80
	ldh	(0xFF11),a
	ret

on_step_c:
	ld	hl,#counter
	ld	(hl),#0
	ld	a,#0x30
	ldh	(0xFF10),a
	ret

_vblank_isr::
	push	af
	push	hl
	ld	hl,#counter
	inc	(hl)
	pop	hl
	pop	af
	reti

	.area	_CODE_1
bank1_init:
	ld	a,#0x91
	ldh	(0xFF40),a
	ld	hl,#bank1_text
	ld	de,#0x9820
bank1_copy:
	ld	a,(hl+)
	or	a,a
	ret	z
	ld	(de),a
	inc	de
	jr	bank1_copy

bank1_text:
	.asciz	"BANCO UNO"

bank1_scroll:
	ldh	a,(0xFF42)
	inc	a
	ldh	(0xFF42),a
	ld	b,#8
bank1_scroll_wait:
	dec	b
	jr	nz,bank1_scroll_wait
	ret

	.area	_CODE_2
bank2_sound:
	ld	a,#0x77
	ldh	(0xFF24),a
	ld	a,#0xFF
	ldh	(0xFF25),a
	ret

bank2_notes:
	.dw	0x002C, 0x009D, 0x0107, 0x016B

bank2_level:
	ld	hl,#bank2_notes
	ld	a,(hl+)
	ldh	(0xFF13),a
	ld	a,(hl)
	or	a,#0x80
	ldh	(0xFF14),a
	ld	b,#4
bank2_level_wait:
	dec	b
	jr	nz,bank2_level_wait
	ret
