#!/usr/bin/env python3
"""Writes the seed inputs of the read_device fuzz target into tests/fuzz/corpus/read_device/.

Each seed is the target's input: a header choosing the part, its ROM, the line and the
device behind the port, then mutations of the programmer's stream (the layout is described
at the top of tests/fuzz/read_device_fuzz.cpp).
"""
import pathlib

# Mutation kinds, as the target numbers them.
NOISE_LINE, NOISE_IN_LINE, LONG_LINE, GAP, REPEAT, EARLY_END, CHANGED_BYTE, SWAP, NOISE_BURST = range(9)

ZT3A01, ZT3A20, ZT6B20, ZT5B10, ZT3A00 = range(5)
ENCRYPTION, LOSSY, OBEYS_XOFF = 0x08, 0x10, 0x20


def header(device, flags=0, blank_eighths=1, seed=0x1234, capacity=0, failing_writes=0,
           keys=(), chunks=((0x10, 0x00),)):
    data = [device | flags, blank_eighths, seed >> 8, seed & 0xFF, capacity, failing_writes]
    data.append(len(keys))
    for after_looks, key in keys:
        data += [after_looks, key]
    data.append(len(chunks) - 1)
    for size, repeat in chunks:
        data += [size, repeat]
    return bytes(data)


def op(kind, line, argument=0, extra=b""):
    return bytes([kind, line >> 8, line & 0xFF, argument]) + extra


# Arrival schedules: (size code, repeat code) pairs.
FEW_BYTES = ((0x20, 0x00), (0x03, 0x00))
BURST_THEN_SOME = ((0xFE, 0x00), (0x05, 0x00))

SEEDS = {
    # The stream of a 2 KiB part as the programmer sends it, a few bytes at each poll.
    "clean_zt3a01": header(ZT3A01),
    # Lines of noise between records, and spaces and a CR after the end record's text.
    "noise": header(ZT3A20, chunks=FEW_BYTES)
    + op(NOISE_LINE, 7, 12, b"hello world\t")
    + op(NOISE_LINE, 0, 5, b"READY")
    + op(NOISE_IN_LINE, 130, 11, bytes([4]) + b" \r  "),
    # One record dropped, and a repeated record further on.
    "gap": header(ZT3A01, chunks=((0x30, 0x00),)) + op(GAP, 5) + op(REPEAT, 60, 1),
    # A line longer than the line buffer, without its line end, in front of a record.
    "babble": header(ZT5B10, chunks=((0x08, 0x00),)) + op(LONG_LINE, 100, 41),
    # A burst twice the ring on the 8 KiB part in encryption mode, to a port that keeps
    # what does not fit.
    "burst_encrypted_zt6b20": header(ZT6B20, ENCRYPTION, blank_eighths=3, chunks=BURST_THEN_SOME),
    # The half-size part behind a device that keeps 1 KiB and loses the rest of a burst.
    "lossy_zt3a00": header(ZT3A00, LOSSY | OBEYS_XOFF, capacity=15,
                           chunks=((0x90, 0x00), (0x40, 0x00))),
    # A device that keeps 512 bytes loses part of a burst that holds nothing but line noise:
    # every record still arrives whole, and only the device's count tells of the loss.
    "lost_noise": header(ZT3A01, LOSSY, capacity=7,
                         chunks=((0x00, 0x7F), (0x8F, 0x00), (0x00, 0xFE)))
    + op(NOISE_BURST, 0, 249, bytes([12]) + b"NOISE NOISE "),
    # A finding: the half-size part is read as the 2 KiB part, and a record of the second
    # kilobyte whose checksum does not match (FF read as FE at 0400) still gives a
    # complete read.
    "zt3a00_checksum_error_after_first_kilobyte_completes": header(ZT3A00)
    + op(CHANGED_BYTE, 64, 0x03, bytes([10])),
}


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "tests/fuzz/corpus/read_device"
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
