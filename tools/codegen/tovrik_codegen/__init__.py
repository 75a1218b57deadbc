"""Static recompiler of R3000A code (PS-X EXE titles and BIOS ROM images) to C under the generated-code
contract. Standard library only."""
