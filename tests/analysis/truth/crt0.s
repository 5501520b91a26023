; Start-up shared by the truth ROMs: the VBlank vector, the cartridge header
; (MBC5, entry nop; jp start), the stack, the copy of initialised variables
; to RAM, then main. Also the helpers the C code calls: the call through HL
; that sdcc emits for function pointers, and a far call into a switched bank.
	.module crt0
	.globl	_main
	.globl	_vblank_isr
	.globl	s__INITIALIZER, l__INITIALIZER, s__INITIALIZED

	.area	_HEADER (ABS)
	.org	0x0040			; VBlank
	jp	_vblank_isr

	.org	0x0100
	nop
	jp	start
	; 0x0104-0x0133: the logo, left blank (nothing here checks it)
	.org	0x0134
	.ascii	"TOVIK TRUTH"
	.org	0x0143
	.db	0x00			; GB only
	.db	0x00,0x00		; new licensee
	.db	0x00			; no SGB
	.db	0x19			; MBC5
	.db	0x01			; 64 KiB
	.db	0x00			; no RAM
	.db	0x01,0x33,0x00		; destination, old licensee, version
	.db	0x00			; header checksum (not checked)
	.db	0x00,0x00		; global checksum (not checked)

	.area	_HOME
	.area	_CODE
	.area	_INITIALIZER
	.area	_GSINIT
	.area	_GSFINAL
	.area	_DATA
	.area	_INITIALIZED
	.area	_HRAM (ABS)
	.org	0xFF80
current_bank::
	.ds	1

	.area	_HOME
start:
	di
	ld	sp,#0xE000
	xor	a,a
	ldh	(0xFF0F),a		; no interrupt pending
	inc	a
	ldh	(current_bank),a
	ld	(0x2000),a		; bank 1 in 0x4000-0x7FFF, as after reset
	ld	hl,#s__INITIALIZED
	ld	de,#s__INITIALIZER
	ld	bc,#l__INITIALIZER
	call	copy_bytes
	call	gsinit
	call	_main
halt_forever:
	halt
	jr	halt_forever

; Copies BC bytes from DE to HL.
copy_bytes::
	ld	a,b
	or	a,c
	ret	z
	ld	a,(de)
	ld	(hl+),a
	inc	de
	dec	bc
	jr	copy_bytes

; sdcc calls a function pointer by loading it in HL and calling here.
___sdcc_call_hl::
	jp	(hl)

; Calls the function at DE in bank A, then selects the caller's bank again.
_far_call::
	ld	h,d
	ld	l,e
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

	.area	_GSINIT
gsinit::
	.area	_GSFINAL
	ret
