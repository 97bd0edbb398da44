'use strict';
// A ZIP archive holding one stored (uncompressed) file, enough for the
// editor's export. Layout after APPNOTE.TXT 6.3, sections 4.3.7, 4.3.12, 4.3.16.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function dosDateTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

// The fields that the local header and the central directory entry share,
// in the same order; they begin at offset 6 and 8 of the two records.
function writeSharedFields(record, offset, { crc, size, nameLength, time, day }) {
  const UTF8_NAMES = 0x0800;
  record.writeUInt16LE(UTF8_NAMES, offset);
  record.writeUInt16LE(0, offset + 2); // stored
  record.writeUInt16LE(time, offset + 4);
  record.writeUInt16LE(day, offset + 6);
  record.writeUInt32LE(crc, offset + 8);
  record.writeUInt32LE(size, offset + 12); // compressed
  record.writeUInt32LE(size, offset + 16); // uncompressed
  record.writeUInt16LE(nameLength, offset + 20);
}

function zipSingleFile(fileName, data, date = new Date()) {
  const name = Buffer.from(fileName, 'utf8');
  const fields = { crc: crc32(data), size: data.length, nameLength: name.length, ...dosDateTime(date) };
  const VERSION = 20;

  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(VERSION, 4);
  writeSharedFields(local, 6, fields);

  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(VERSION, 4); // made by
  central.writeUInt16LE(VERSION, 6); // needed
  writeSharedFields(central, 8, fields);
  central.writeUInt32LE(0, 42); // offset of the local header

  const centralOffset = local.length + name.length + data.length;
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + name.length, 12);
  end.writeUInt32LE(centralOffset, 16);

  return Buffer.concat([local, name, data, central, name, end]);
}

module.exports = { zipSingleFile, crc32 };
