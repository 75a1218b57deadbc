/* Polling loops for kernel_polls.c, in the shapes C code need not keep: one block that reads I_STAT and counts,
   two blocks that count a budget down between the reads, and the CD-ROM's interrupt flag read after its bank is
   selected, as a driver polls it. Guest code. */
    .set noreorder
    .set noat
    .text

/* poll_count(mask): the reads of I_STAT until one has a bit of mask. */
    .globl poll_count
    .type poll_count, @function
poll_count:
    lui   $t1, 0x1F80
    move  $v0, $zero
1:  lw    $t0, 0x1070($t1)
    nop
    and   $t0, $t0, $a0
    beq   $t0, $zero, 1b
    addiu $v0, $v0, 1
    jr    $ra
    nop
    .size poll_count, . - poll_count

/* poll_budget(mask, budget): the budget left when a read of I_STAT had a bit of mask, 0 when it ran out. */
    .globl poll_budget
    .type poll_budget, @function
poll_budget:
    lui   $t1, 0x1F80
1:  beq   $a1, $zero, 2f
    nop
    lw    $t0, 0x1070($t1)
    nop
    and   $t0, $t0, $a0
    beq   $t0, $zero, 1b
    addiu $a1, $a1, -1
2:  jr    $ra
    move  $v0, $a1
    .size poll_budget, . - poll_budget

/* poll_ram(word, value, budget_word, budget): reads the word until it is not value, counting the budget down in
   budget_word as it goes (a title's wait with a timeout kept in RAM); the word's last value. */
    .globl poll_ram
    .type poll_ram, @function
poll_ram:
    sw    $a3, 0($a2)
1:  lw    $v0, 0($a0)
    lw    $t2, 0($a2)
    bne   $v0, $a1, 2f
    addiu $t2, $t2, -1
    sw    $t2, 0($a2)
    bnez  $t2, 1b
    nop
2:  jr    $ra
    nop
    .size poll_ram, . - poll_ram

/* poll_cd_flag(budget): selects bank 1 and reads the CD-ROM's interrupt flag until a response shows or the budget
   runs out; the budget left (0 when none showed). */
    .globl poll_cd_flag
    .type poll_cd_flag, @function
poll_cd_flag:
    lui   $t1, 0x1F80
    li    $t2, 1
1:  sb    $t2, 0x1800($t1)
    lbu   $t0, 0x1803($t1)
    nop
    andi  $t0, $t0, 7
    bnez  $t0, 2f
    nop
    addiu $a0, $a0, -1
    bnez  $a0, 1b
    nop
2:  jr    $ra
    move  $v0, $a0
    .size poll_cd_flag, . - poll_cd_flag
