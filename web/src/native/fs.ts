// File operations inside the capability set's file-system scope. Reading
// files is not granted, so there is nothing here to read one with.
import { bytesToBase64 } from './base64';
import { pluginInvoke } from './core';
import type { BaseDirectory } from './path';

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: Date | null;
  atime: Date | null;
  birthtime: Date | null;
  readonly: boolean;
  mode: number;
  dev: number;
  ino: number;
  uid: number;
  gid: number;
  nlink: number;
  rdev: number;
  blksize: number;
  blocks: number;
}

export interface DirEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
}

export interface PathOptions {
  baseDir?: BaseDirectory;
}
export interface MkdirOptions extends PathOptions {
  recursive?: boolean;
  mode?: number;
}
export interface RemoveOptions extends PathOptions {
  recursive?: boolean;
}
export interface WriteFileOptions extends PathOptions {
  append?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}
export interface OpenOptions extends PathOptions {
  read?: boolean;
  write?: boolean;
  append?: boolean;
  truncate?: boolean;
  create?: boolean;
  createNew?: boolean;
  mode?: number;
}

type RawFileInfo = Omit<FileInfo, 'mtime' | 'atime' | 'birthtime'> & {
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
};

const date = (ms: number | null) => (ms === null ? null : new Date(ms));

function fileInfo(raw: RawFileInfo): FileInfo {
  return { ...raw, mtime: date(raw.mtime), atime: date(raw.atime), birthtime: date(raw.birthtime) };
}

function bytesOf(data: Uint8Array | ArrayBuffer): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

const fs = <T>(command: string, args: Record<string, unknown>) => pluginInvoke<T>('fs', command, args);

export async function mkdir(path: string, options?: MkdirOptions): Promise<void> {
  await fs('mkdir', { path, options });
}

export async function writeFile(path: string, data: Uint8Array | ArrayBuffer, options?: WriteFileOptions): Promise<void> {
  await fs('write_file', { path, data: bytesToBase64(bytesOf(data)), options });
}

export async function writeTextFile(path: string, data: string, options?: WriteFileOptions): Promise<void> {
  await fs('write_text_file', { path, data, options });
}

export function exists(path: string, options?: PathOptions): Promise<boolean> {
  return fs<boolean>('exists', { path, options });
}

export async function remove(path: string, options?: RemoveOptions): Promise<void> {
  await fs('remove', { path, options });
}

export async function stat(path: string, options?: PathOptions): Promise<FileInfo> {
  return fileInfo(await fs<RawFileInfo>('stat', { path, options }));
}

// Of a symbolic link itself, not of what it points at.
export async function lstat(path: string, options?: PathOptions): Promise<FileInfo> {
  return fileInfo(await fs<RawFileInfo>('lstat', { path, options }));
}

// A file's size, or the sum of the files below a folder.
export function size(path: string, options?: PathOptions): Promise<number> {
  return fs<number>('size', { path, options });
}

export function readDir(path: string, options?: PathOptions): Promise<DirEntry[]> {
  return fs<DirEntry[]>('read_dir', { path, options });
}

export async function copyFile(
  fromPath: string,
  toPath: string,
  options?: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory },
): Promise<void> {
  await fs('copy_file', { fromPath, toPath, options });
}

export async function rename(
  oldPath: string,
  newPath: string,
  options?: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory },
): Promise<void> {
  await fs('rename', { oldPath, newPath, options });
}

export async function truncate(path: string, len?: number, options?: PathOptions): Promise<void> {
  await fs('truncate', { path, len, options });
}

// An open file, written through its resource id until closed.
export class FileHandle {
  constructor(readonly rid: number) {}

  write(data: Uint8Array | ArrayBuffer): Promise<number> {
    return fs<number>('write', { rid: this.rid, data: bytesToBase64(bytesOf(data)) });
  }

  async stat(): Promise<FileInfo> {
    return fileInfo(await fs<RawFileInfo>('fstat', { rid: this.rid }));
  }

  async truncate(len?: number): Promise<void> {
    await fs('ftruncate', { rid: this.rid, len });
  }

  async close(): Promise<void> {
    await pluginInvoke('resources', 'close', { rid: this.rid });
  }
}

// Opens the file for writing, emptied or new.
export async function create(path: string, options?: PathOptions): Promise<FileHandle> {
  return new FileHandle(await fs<number>('create', { path, options }));
}

export async function open(path: string, options?: OpenOptions): Promise<FileHandle> {
  return new FileHandle(await fs<number>('open', { path, options }));
}
