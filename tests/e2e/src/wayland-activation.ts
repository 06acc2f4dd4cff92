// A Wayland client just big enough to ask the compositor for an
// xdg-activation token, as a launcher or a notification daemon does before it
// hands focus to another program. Speaks the wire protocol directly: a
// registry, a bind and one token request, no file descriptors.
import { connect, type Socket } from 'node:net';
import { join } from 'node:path';
import { withTimeout } from './processes.ts';

const DISPLAY_ID = 1;
const REGISTRY_ID = 2;
const SYNC_ID = 3;
const ACTIVATION_ID = 4;
const TOKEN_ID = 5;

function message(object: number, opcode: number, body: Buffer = Buffer.alloc(0)): Buffer {
  const header = Buffer.alloc(8);
  header.writeUInt32LE(object, 0);
  header.writeUInt32LE(((8 + body.length) << 16) | opcode, 4);
  return Buffer.concat([header, body]);
}

function u32(value: number): Buffer {
  const out = Buffer.alloc(4);
  out.writeUInt32LE(value, 0);
  return out;
}

// A protocol string: its length with the NUL, the bytes, padding to 4.
function str(text: string): Buffer {
  const bytes = Buffer.from(`${text}\0`, 'utf8');
  const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4);
  bytes.copy(padded);
  return Buffer.concat([u32(bytes.length), padded]);
}

function readStr(body: Buffer, at: number): { text: string; next: number } {
  const length = body.readUInt32LE(at);
  const text = body.toString('utf8', at + 4, at + 4 + Math.max(0, length - 1));
  return { text, next: at + 4 + Math.ceil(length / 4) * 4 };
}

export function waylandSocketPath(env: NodeJS.ProcessEnv): string {
  const display = env.WAYLAND_DISPLAY || 'wayland-0';
  return display.startsWith('/') ? display : join(env.XDG_RUNTIME_DIR ?? '', display);
}

// A fresh token from the compositor of `env`, bound to no seat or surface.
export function activationToken(env: NodeJS.ProcessEnv, timeoutMs = 10_000): Promise<string> {
  let socket: Socket | null = null;
  const asked = new Promise<string>((resolve, reject) => {
    socket = connect(waylandSocketPath(env));
    let received = Buffer.alloc(0);
    let activationName = 0;
    let activationVersion = 0;
    const fail = (why: string) => reject(new Error(`no activation token: ${why}`));
    socket.once('error', (error) => fail(error.message));
    socket.once('close', () => fail('the compositor closed the connection'));
    socket.once('connect', () => {
      socket!.write(Buffer.concat([message(DISPLAY_ID, 1, u32(REGISTRY_ID)), message(DISPLAY_ID, 0, u32(SYNC_ID))]));
    });
    socket.on('data', (chunk: Buffer) => {
      received = Buffer.concat([received, chunk]);
      while (received.length >= 8) {
        const object = received.readUInt32LE(0);
        const sizeAndOpcode = received.readUInt32LE(4);
        const size = sizeAndOpcode >>> 16;
        const opcode = sizeAndOpcode & 0xffff;
        if (received.length < size) return;
        const body = received.subarray(8, size);
        received = received.subarray(size);
        if (object === DISPLAY_ID && opcode === 0) {
          return fail(`protocol error ${body.readUInt32LE(4)}: ${readStr(body, 8).text}`);
        }
        if (object === REGISTRY_ID && opcode === 0) {
          const name = body.readUInt32LE(0);
          const { text, next } = readStr(body, 4);
          if (text === 'xdg_activation_v1') {
            activationName = name;
            activationVersion = body.readUInt32LE(next);
          }
        } else if (object === SYNC_ID && opcode === 0) {
          if (!activationName) return fail('the compositor offers no xdg_activation_v1');
          socket!.write(Buffer.concat([
            message(REGISTRY_ID, 0, Buffer.concat([u32(activationName), str('xdg_activation_v1'),
              u32(Math.min(activationVersion, 1)), u32(ACTIVATION_ID)])),
            message(ACTIVATION_ID, 1, u32(TOKEN_ID)), // get_activation_token
            message(TOKEN_ID, 3), // commit
          ]));
        } else if (object === TOKEN_ID && opcode === 0) {
          return resolve(readStr(body, 0).text);
        }
      }
    });
  });
  return withTimeout('an activation token from the compositor', asked, timeoutMs).finally(() => {
    (socket as Socket | null)?.destroy();
  });
}
