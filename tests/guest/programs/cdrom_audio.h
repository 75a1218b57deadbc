/* cdrom_audio.exe: CD audio through the drive and the SPU on the audio disc of tests/disc/disc_fixture.h (track 2 a
   1 kHz CD-DA tone, an XA stream on track 1 from LBA 24). Shared by the program and the test that runs it. Plain
   C: compiled for the guest and for the host. */
#ifndef TOVRIK_CDROM_AUDIO_H
#define TOVRIK_CDROM_AUDIO_H

#define CDA_XA_SETLOC_BCD   0x00u, 0x02u, 0x24u /* LBA 24: the stream's first sector */
#define CDA_DATA_SECTORS    60u                  /* data sectors the program takes from the XA stream */

/* Results (guest RAM). */
#define CDA_REPORTS     0x801FF000u /* INT1 position reports while track 2 played */
#define CDA_DATA_END    0x801FF004u /* INT4 seen after them: 1 */
#define CDA_OTHER_IRQS  0x801FF008u /* interrupts other than the expected ones (INT5 and strays): 0 */
#define CDA_DATA_COUNT  0x801FF00Cu /* data sectors taken during the XA stream: CDA_DATA_SECTORS */
#define CDA_DONE        0x801FF014u /* 0x600DF00D at the end */
#define CDA_LAST_REPORT 0x801FF020u /* the 8 bytes of the last report */
#define CDA_CAPTURE     0x80110000u /* sound RAM 0x000-0x7FF: the CD left and right capture buffers */
#define CDA_DATA        0x80120000u /* the data sectors, 2048 bytes each, in the order they came */

#endif
