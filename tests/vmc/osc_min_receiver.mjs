// The VMC tests' second receiver: the npm package osc-min decoding every datagram that arrives
// on 127.0.0.1:PORT, printed as liblo's oscdump prints messages (osc_dump.h), each datagram
// announced by a line "datagram SIZE MESSAGES". A datagram it cannot decode prints
// "undecodable SIZE: WHY".
// Usage: node osc_min_receiver.mjs OSC_MIN_DIR PORT   (OSC_MIN_DIR as fetch-osc-decoder.sh makes)
import dgram from 'node:dgram';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [moduleDir, port] = process.argv.slice(2);
const osc = await import(
  pathToFileURL(path.join(moduleDir, 'node_modules', 'osc-min', 'dist', 'index.js')).href);

const kTags = { integer: 'i', float: 'f', string: 's', double: 'd', timetag: 't', true: 'T',
                false: 'F', null: 'N', bang: 'I', blob: 'b', array: '[' };
const kNtpEpoch = 2208988800;  // 1900 to 1970, in seconds

function hex8(n) {
  return Math.floor(n).toString(16).padStart(8, '0');
}

// The receipt time as oscdump shows an immediate bundle's: NTP seconds and fraction in hex.
function receiptTime() {
  const seconds = Date.now() / 1000 + kNtpEpoch;
  const whole = Math.floor(seconds);
  return `${hex8(whole)}.${hex8((seconds - whole) * 4294967296)}`;
}

function text(arg) {
  if (arg.type === 'float') return arg.value.toFixed(6);
  if (arg.type === 'string') return `"${arg.value}"`;
  return String(arg.value);
}

function messages(packet, out) {
  if (packet.oscType === 'bundle') {
    for (const element of packet.elements) messages(element, out);
  } else {
    out.push(packet);
  }
  return out;
}

const socket = dgram.createSocket('udp4');
socket.on('message', (buffer) => {
  let decoded;
  try {
    decoded = messages(osc.fromBuffer(buffer, true), []);
  } catch (e) {
    process.stdout.write(`undecodable ${buffer.length}: ${e.message}\n`);
    return;
  }
  const time = receiptTime();
  let lines = `datagram ${buffer.length} ${decoded.length}\n`;
  for (const m of decoded) {
    const tags = m.args.map((a) => kTags[a.type] ?? '?').join('');
    const args = m.args.map(text).join(' ');
    lines += `${time} ${m.address}${tags ? ' ' + tags : ''}${args ? ' ' + args : ''}\n`;
  }
  process.stdout.write(lines);
});
process.on('SIGTERM', () => socket.close(() => process.exit(0)));
socket.bind(Number(port), '127.0.0.1');
