; Hand-written truth ROM: the ways games reach their code that a plain
; reading of the bytes does not show. Jump tables after an rst or a call,
; pointers indexed by jp (hl), bank switches before a call into 0x4000-0x7FFF,
; a far-call helper given the bank in A and the address in HL, handlers
; registered by address, a routine copied to HRAM, and data between routines.
	.module idioms
	.globl	_main, _vblank_isr
	.globl	copy_bytes, ___sdcc_call_hl, _far_call, current_bank

HRAM_DMA = 0xFF90
SHADOW_OAM = 0xC100

	.area	_RST (ABS)
	.org	0x0008
; rst 0x08: jump to entry A of the table of addresses that follows the rst.
rst_jump_table:
	pop	hl
	jp	table_jump

	.area	_DATA
mode:
	.ds	1
handler_count:
	.ds	1
handler_list:
	.ds	8
ticks:
	.ds	1

	.area	_CODE
_main::
	call	copy_dma_to_hram
	xor	a,a
	ld	(mode),a
	ld	(handler_count),a
	; handlers registered by address
	ld	bc,#on_tick
	call	register_handler
	ld	bc,#on_sound
	call	register_handler
	; bank switch written to the MBC, then a call into the bank
	ld	a,#1
	ld	(0x2000),a
	call	bank1_setup
	ld	hl,#0x2000
	ld	(hl),#2
	call	bank2_setup
	; far calls: bank in A, address in HL, in both orders
	ld	a,#1
	ld	hl,#bank1_draw
	call	far_call_hl
	ld	hl,#bank2_play
	ld	a,#2
	call	far_call_hl
	; the helper the C code calls: bank in A, address in DE
	ld	de,#bank1_draw
	ld	a,#1
	call	_far_call
	ld	a,#1
	ldh	(0xFFFF),a
	ei
main_loop:
	halt
	call	run_handlers
	call	run_mode
	jr	main_loop

run_mode:
	ld	a,(mode)
	rst	0x08
	.dw	mode_title, mode_play, mode_pause

mode_title:
	ld	hl,#text_title
	call	print_text
	ld	a,#1
	ld	(mode),a
	ret

mode_play:
	ld	a,(ticks)
	and	a,#3
	call	pop_jump
	.dw	step_left, step_right, step_jump, step_left

mode_pause:
	ld	a,(ticks)
	and	a,#1
	ld	hl,#pause_actions
	jp	jump_through_hl

; Called with the table of addresses right after the call: jumps to entry A
; and never comes back; the chosen routine returns to the caller's caller.
pop_jump:
	pop	hl
	jp	table_jump

; HL: table of addresses, A: index.
jump_through_hl:
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jp	(hl)

; Shared by the rst: HL is the table, A the index.
table_jump:
	add	a,a
	ld	e,a
	ld	d,#0
	add	hl,de
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jp	(hl)

text_title:
	.ascii	"TITOLO"
	.db	0
text_pause:
	.asciz	"PAUSA"

step_left:
	ld	hl,#ticks
	dec	(hl)
	ret

step_right:
	ld	hl,#ticks
	inc	(hl)
	ret

step_jump:
	ld	a,(jump_height)
	ld	(ticks),a
	ret

pause_actions:
	.dw	pause_blink, pause_wait

pause_blink:
	ld	hl,#palettes
	ld	a,(hl)
	ldh	(0xFF47),a
	ret

pause_wait:
	ld	a,(palettes+1)
	ldh	(0xFF47),a
	ret

jump_height:
	.db	12
palettes:
	.db	0xE4, 0x1B, 0x00, 0xFF

; BC: a handler to call every frame.
register_handler:
	ld	hl,#handler_count
	ld	a,(hl)
	cp	a,#4
	ret	nc
	inc	(hl)
	add	a,a
	ld	e,a
	ld	d,#0
	ld	hl,#handler_list
	add	hl,de
	ld	(hl),c
	inc	hl
	ld	(hl),b
	ret

run_handlers:
	ld	a,(handler_count)
	or	a,a
	ret	z
	ld	b,a
	ld	de,#handler_list
run_next:
	ld	a,(de)
	ld	l,a
	inc	de
	ld	a,(de)
	ld	h,a
	inc	de
	push	bc
	push	de
	call	___sdcc_call_hl
	pop	de
	pop	bc
	dec	b
	jr	nz,run_next
	ret

on_tick:
	ld	hl,#ticks
	inc	(hl)
	ret

on_sound:
	ld	a,(ticks)
	and	a,#0x0F
	ret	nz
	ld	a,#0x80
	ldh	(0xFF11),a
	ret

; A: bank, HL: address. Selects the caller's bank again afterwards.
far_call_hl:
	ld	e,a
	ldh	a,(current_bank)
	push	af
	ld	a,e
	ldh	(current_bank),a
	ld	(0x2000),a
	call	___sdcc_call_hl
	pop	af
	ldh	(current_bank),a
	ld	(0x2000),a
	ret

; HL: zero-terminated text.
print_text:
	ld	de,#0x9800
print_next:
	ld	a,(hl+)
	or	a,a
	ret	z
	ld	(de),a
	inc	de
	jr	print_next

font:
	.db	0x00, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00
	.db	0x00, 0x7C, 0x66, 0x7C, 0x66, 0x66, 0x7C, 0x00

copy_dma_to_hram:
	ld	hl,#dma_routine
	ld	c,#<HRAM_DMA
	ld	b,#dma_routine_end - dma_routine
copy_next:
	ld	a,(hl+)
	ldh	(c),a
	inc	c
	dec	b
	jr	nz,copy_next
	ld	hl,#0x8000
	ld	de,#font
	ld	bc,#16
	jp	copy_bytes

; Copied to HRAM_DMA and run there: starts the OAM DMA, waits for it, and
; jumps back into the ROM, which returns to the caller.
dma_routine:
	ld	a,#>SHADOW_OAM
	ldh	(0xFF46),a
	ld	a,#40
dma_wait:
	dec	a
	jr	nz,dma_wait
	jp	dma_done
dma_routine_end:

; never reached: padding a tool must not read as code
	.db	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00

dma_done:
	ld	hl,#ticks
	inc	(hl)
	ret

_vblank_isr::
	push	af
	push	hl
	call	HRAM_DMA
	pop	hl
	pop	af
	reti

	.area	_CODE_1
bank1_setup:
	ld	hl,#0x8010
	ld	de,#bank1_tiles
	ld	bc,#16
	call	copy_bytes
	ld	a,(bank1_level)
	ld	hl,#bank1_steps
	jp	bank1_jump

bank1_tiles:
	.db	0xFF, 0x00, 0x81, 0x7E, 0x81, 0x7E, 0xFF, 0x00
	.db	0x18, 0x18, 0x3C, 0x3C, 0x7E, 0x7E, 0xFF, 0xFF
bank1_level:
	.db	1
bank1_steps:
	.dw	bank1_step_a, bank1_step_b

; HL: table, A: index, inside bank 1.
bank1_jump:
	add	a,a
	add	a,l
	ld	l,a
	ld	a,h
	adc	a,#0
	ld	h,a
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	jp	(hl)

bank1_step_a:
	ld	a,#0x91
	ldh	(0xFF40),a
	ret

bank1_step_b:
	ld	a,#0x81
	ldh	(0xFF40),a
	ret

bank1_draw:
	ld	hl,#bank1_text
	ld	de,#0x9820
bank1_draw_next:
	ld	a,(hl+)
	or	a,a
	ret	z
	ld	(de),a
	inc	de
	jr	bank1_draw_next

bank1_text:
	.asciz	"BANCO UNO"

	.area	_CODE_2
bank2_setup:
	ld	a,#0x77
	ldh	(0xFF24),a
	ld	a,#0xFF
	ldh	(0xFF25),a
	ret

bank2_notes:
	.dw	0x002C, 0x009D, 0x0107, 0x016B

bank2_play:
	ld	hl,#bank2_notes
	ld	a,(hl+)
	ldh	(0xFF13),a
	ld	a,(hl)
	or	a,#0x80
	ldh	(0xFF14),a
	ret
