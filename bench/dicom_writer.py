"""Writes the uncompressed, explicit little-endian DICOM files the DICOM
benchmarks time: one frame of Rows x Columns, the given samples and bits."""
import os
import struct


def el(g, e, vr, val):
    if len(val) % 2:
        val += b'\0' if vr in ('UI', 'OB') else b' '
    if vr in ('OB', 'OW'):
        return struct.pack('<HH2sHI', g, e, vr.encode(), 0, len(val)) + val
    return struct.pack('<HH2sH', g, e, vr.encode(), len(val)) + val


def write(out, name, rows, columns, spp, bits, stored, photometric, pixels):
    meta = el(2, 0x10, 'UI', b'1.2.840.10008.1.2.1') + el(2, 2, 'UI', b'1.2.840.10008.5.1.4.1.1.7') + el(2, 3, 'UI', b'1.2.3')
    us = lambda e, v: el(0x28, e, 'US', struct.pack('<H', v))
    ds = el(8, 0x16, 'UI', b'1.2.840.10008.5.1.4.1.1.7') + el(8, 0x18, 'UI', b'1.2.3') + el(8, 0x60, 'CS', b'OT')
    ds += us(2, spp) + el(0x28, 4, 'CS', photometric.encode()) + (us(6, 0) if spp > 1 else b'')
    ds += us(0x10, rows) + us(0x11, columns) + us(0x100, bits) + us(0x101, stored) + us(0x102, stored - 1) + us(0x103, 0)
    ds += el(0x7fe0, 0x10, 'OW' if bits > 8 else 'OB', pixels)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b'\0' * 128 + b'DICM' + el(2, 0, 'UL', struct.pack('<I', len(meta))) + meta + ds)
