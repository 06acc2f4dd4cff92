// @vitest-environment node
// The built front end as the program embeds it: one real build into a
// temporary folder, then its page shell, stylesheet, file names and logo.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const webDir = resolve(__dirname, '..');
let outDir = '';
let files: string[] = [];

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

function read(key: string): string {
  return readFileSync(join(outDir, key), 'utf8');
}

// A unicode-range as the set of code point intervals it covers, whatever its spelling.
function codePoints(range: string): string[] {
  return range.split(',').map((token) => {
    const [from, to = from] = token.trim().replace(/^U\+/i, '').split('-');
    const low = parseInt(from.replace(/\?/g, '0'), 16);
    const high = parseInt(to.replace(/\?/g, 'F'), 16);
    return `${low}-${high}`;
  });
}

function onlyKey(pattern: RegExp): string {
  const found = files.filter((key) => pattern.test(key));
  expect(found).toHaveLength(1);
  return found[0];
}

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'talvexia-web-'));
  await build({
    root: webDir,
    configFile: join(webDir, 'vite.config.ts'),
    mode: 'profile-release',
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  files = listFiles(outDir).map((path) => '/' + relative(outDir, path));
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe('built files', () => {
  const interSubsets = ['cyrillic-ext', 'cyrillic', 'greek-ext', 'greek', 'vietnamese', 'latin-ext', 'latin'];
  const monoSubsets = ['latin-ext', 'latin'];

  it('are the page shell, one bundle, one stylesheet, the lockup and 64 font files', () => {
    const expectedFonts: string[] = [];
    for (const weight of [400, 500, 600, 700])
      for (const subset of interSubsets) expectedFonts.push(`inter-${subset}-${weight}-normal`);
    for (const weight of [400, 500])
      for (const subset of monoSubsets) expectedFonts.push(`dm-mono-${subset}-${weight}-normal`);

    const fonts = files.filter((key) => /\.woff2?$/.test(key));
    for (const format of ['woff2', 'woff']) {
      const stems = fonts
        .filter((key) => key.endsWith('.' + format))
        .map((key) => key.match(/^\/assets\/(.+)-[0-9a-f]{8}\.woff2?$/)?.[1]);
      expect(stems.sort()).toEqual([...expectedFonts].sort());
    }

    onlyKey(/^\/assets\/index-[0-9a-f]{8}\.js$/);
    onlyKey(/^\/assets\/index-[0-9a-f]{8}\.css$/);
    expect(files).toContain('/index.html');
    expect(files).toContain('/talvexia-lockup.svg');
    expect(files).toHaveLength(68);
  });
});

describe('page shell', () => {
  it('has the head in order: charset, viewport, title, inline style, bundle, stylesheet', () => {
    const html = read('/index.html');
    expect(html.startsWith('<!doctype html>')).toBe(true);
    const { document } = new JSDOM(html).window;
    expect(document.documentElement.lang).toBe('en');

    const head = [...document.head.children].map((el) => el.tagName.toLowerCase());
    expect(head).toEqual(['meta', 'meta', 'title', 'style', 'script', 'link']);
    expect(document.head.children[0].getAttribute('charset')).toBe('UTF-8');
    expect(document.querySelector('meta[name="viewport"]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1.0',
    );
    expect(document.title).toBe('Talvexia');

    const bundle = onlyKey(/^\/assets\/index-[0-9a-f]{8}\.js$/);
    const script = document.querySelector('script')!;
    expect(script.getAttribute('type')).toBe('module');
    expect(script.hasAttribute('crossorigin')).toBe(true);
    expect(script.getAttribute('src')).toBe(bundle);

    const stylesheet = onlyKey(/^\/assets\/index-[0-9a-f]{8}\.css$/);
    const link = document.querySelector('link')!;
    expect(link.getAttribute('rel')).toBe('stylesheet');
    expect(link.hasAttribute('crossorigin')).toBe(true);
    expect(link.getAttribute('href')).toBe(stylesheet);
  });

  it('forbids text selection on the body in every engine but allows it in inputs and text areas', () => {
    const { document } = new JSDOM(read('/index.html')).window;
    const css = document.querySelector('style')!.textContent!.replace(/\s+/g, '');
    const rule = (selector: string) => css.match(new RegExp(`(?:^|})${selector}\\{([^}]*)\\}`))?.[1].split(';');

    const body = rule('body');
    expect(body).toEqual(
      expect.arrayContaining(['-webkit-user-select:none', '-moz-user-select:none', 'user-select:none', 'overflow:hidden']),
    );
    const inputs = rule('input,textarea');
    expect(inputs).toEqual(
      expect.arrayContaining(['-webkit-user-select:text', '-moz-user-select:text', 'user-select:text']),
    );
  });

  it('has an empty root element as the only content of the body', () => {
    const { document } = new JSDOM(read('/index.html')).window;
    expect(document.body.children).toHaveLength(1);
    const root = document.body.children[0];
    expect(root.tagName).toBe('DIV');
    expect(root.id).toBe('root');
    expect(root.innerHTML).toBe('');
  });
});

describe('stylesheet', () => {
  let css = '';
  beforeAll(() => {
    css = read(onlyKey(/^\/assets\/index-[0-9a-f]{8}\.css$/));
  });

  it('declares 32 swap font faces, WOFF2 before WOFF, with the subsets\u2019 ranges', () => {
    const faces = [...css.matchAll(/@font-face\{([^}]*)\}/g)].map((m) => m[1]);
    expect(faces).toHaveLength(32);
    for (const face of faces) {
      expect(face).toContain('font-display:swap');
      expect(face).toContain('font-style:normal');
      expect(face).toMatch(
        /src:url\((\/assets\/[a-z-]+-\d00-normal-)[0-9a-f]{8}\.woff2\)format\("woff2"\),url\(\1[0-9a-f]{8}\.woff\)format\("woff"\)/,
      );
      // Every referenced font file is one of the built files.
      for (const url of face.matchAll(/url\(([^)]+)\)/g)) expect(files).toContain(url[1]);
    }
    const latin =
      'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD';
    const latinFaces = faces.filter((face) => /\/(inter|dm-mono)-latin-\d00-/.test(face));
    expect(latinFaces).toHaveLength(6);
    for (const face of latinFaces) {
      const range = face.match(/unicode-range:([^;]*)/)![1];
      expect(codePoints(range)).toEqual(codePoints(latin));
    }
    // Fonts come first, before the generator's theme, reset and utilities.
    expect(css.lastIndexOf('@font-face')).toBeLessThan(css.indexOf('@layer theme{'));
  });

  it('sets the theme variables on :root, with 14px as the root font size', () => {
    const root = css.match(/:root\{(--font-size:[^}]*)\}/)?.[1];
    expect(root).toBeDefined();
    const vars = Object.fromEntries(root!.split(';').map((decl) => decl.split(':')));
    expect(Object.keys(vars)).toEqual([
      '--font-size', '--background', '--foreground', '--card', '--card-foreground', '--popover',
      '--popover-foreground', '--primary', '--primary-foreground', '--secondary', '--secondary-foreground',
      '--muted', '--muted-foreground', '--accent', '--accent-foreground', '--dark', '--dark-foreground',
      '--destructive', '--destructive-foreground', '--border', '--input', '--input-background', '--ring', '--radius',
    ]);
    // The minifier writes colours in their shortest form.
    expect(vars).toMatchObject({
      '--font-size': '14px',
      '--primary': '#2f8d6a',
      '--foreground': '#1d161d',
      '--secondary': '#f6f0a2',
      '--muted-foreground': '#a89ea8',
      '--destructive': '#940c00',
      '--border': '#d1d6d3',
      '--radius': '4px',
    });
    expect(css).toContain('html{font-size:var(--font-size)}');
  });

  it('binds the utilities to the theme variables and the families', () => {
    expect(css).toContain('.text-muted-foreground{color:var(--muted-foreground)}');
    expect(css).toContain('.bg-background{background-color:var(--background)}');
    const compact = css.replace(/,\s+/g, ',');
    expect(compact).toContain('--font-sans:Inter,-apple-system,BlinkMacSystemFont,Segoe UI,Roboto,Helvetica,Arial,sans-serif;');
    expect(compact).toContain('--font-mono:DM Mono,ui-monospace,monospace;');
    expect(css).toContain('.font-mono{font-family:var(--font-mono)}');
  });

  it('has the base rules: body, scroll bars, transitions and the focus ring', () => {
    const body = css.match(/(?:^|})body\{(font-family:var\(--font-sans\)[^}]*)\}/)?.[1].split(';');
    expect(body).toEqual(
      expect.arrayContaining([
        'background-color:var(--background)',
        'color:var(--foreground)',
        'line-height:1.5',
        'overflow:hidden',
        '-webkit-font-smoothing:antialiased',
        'text-rendering:optimizelegibility',
      ]),
    );
    expect(css).toContain('*{box-sizing:border-box;margin:0;padding:0}');
    expect(css).toContain('html,body,#root{height:100%}');
    expect(css).toContain('::-webkit-scrollbar{width:8px}');
    expect(css).toContain('::-webkit-scrollbar-track{background:#fff;border-radius:4px}');
    expect(css).toContain('::-webkit-scrollbar-thumb{background:#a89ea8;border-radius:4px}');
    expect(css).toContain('::-webkit-scrollbar-thumb:hover{background:#827a82}');
    expect(css).toContain('button,a{transition:all .15s ease-in-out}');
    expect(css).toContain(':focus-visible{outline:2px solid var(--ring);outline-offset:2px}');
  });

  it('has our own classes and animations, in order, after the generated utilities', () => {
    const own = [
      '.shadow-card{box-shadow:0 2px 8px #1d161d0a,0 4px 20px #1d161d0f}',
      '.shadow-card-hover{box-shadow:0 4px 12px #1d161d0f,0 8px 30px #1d161d1a}',
      '.feedback-glow{animation:2s ease-in-out feedback-glow}',
      '@keyframes feedback-glow{0%{box-shadow:none;border-width:1px;border-color:#d1d6d3}15%{border-width:2.5px;border-color:#2f8d6a;box-shadow:0 0 16px #2f8d6a66}',
      '.apply-spinner{',
      '@keyframes apply-spin{to{transform:rotate(360deg)}}',
      '.velkor-radar-ring{animation:1.8s ease-out infinite velkor-radar-ring}',
      '@keyframes velkor-radar-ring{0%{opacity:.6;transform:scale(1)}80%,to{opacity:0;transform:scale(1.9)}}',
      '.flash-green{animation:.6s ease-out flash-green}',
      '@keyframes flash-green{0%{border-color:#2f8d6a;box-shadow:0 0 #2f8d6a4d}30%{box-shadow:0 0 12px 2px #2f8d6a26}to{border-color:var(--border,#e7e4e7);',
      '.fade-up-enter{animation:.5s ease-out both fade-up}',
      '@keyframes fade-up{0%{opacity:0;transform:translateY(16px)}to{opacity:1;transform:translateY(0)}}',
      '.shimmer{background:linear-gradient(90deg,#e7e4e7,#fff,#e7e4e7) 0 0/200% 100%;animation:1.4s ease-in-out infinite shimmer}',
      '@keyframes shimmer{0%{background-position:-200% 0}to{background-position:200% 0}}',
    ];
    const positions = own.map((text) => css.indexOf(text));
    expect(positions).not.toContain(-1);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);

    const spinner = css.match(/\.apply-spinner\{([^}]*)\}/)![1].split(';');
    expect(spinner.sort()).toEqual(
      [
        'animation:.8s linear infinite apply-spin',
        'border-radius:50%',
        'border-top-color:#2f8d6a',
        'border:1.5px solid #2f8d6a40',
        'display:inline-block',
        'flex-shrink:0',
        'height:10px',
        'width:10px',
      ].sort(),
    );
    // Generated utilities come before the theme variables and our own rules.
    expect(css.indexOf('.text-muted-foreground{')).toBeLessThan(css.indexOf(':root{--font-size'));
  });
});

describe('logo lockup', () => {
  it('is the built copy of an outline-only SVG in the primary colour with the two triangles', () => {
    const svg = read('/talvexia-lockup.svg');
    expect(svg).toBe(readFileSync(join(webDir, 'public', 'talvexia-lockup.svg'), 'utf8'));

    const { document } = new JSDOM(svg, { contentType: 'image/svg+xml' }).window;
    const root = document.documentElement;
    expect(root.getAttribute('viewBox')).toBe('71 71 767 148');
    expect(root.querySelectorAll('text, tspan, textPath')).toHaveLength(0);

    const shapes = [...root.querySelectorAll('path')];
    expect(shapes.length).toBeGreaterThanOrEqual(3);
    for (const shape of shapes) {
      let fill: string | null = null;
      for (let el: Element | null = shape; el && !fill; el = el.parentElement) fill = el.getAttribute('fill');
      expect(fill).toBe('#2f8d6a');
    }
    const opacities = shapes.map((shape) => shape.getAttribute('opacity')).filter((value) => value !== null);
    expect(opacities.map(Number).sort()).toEqual([0.5, 0.7]);
    // The two translucent shapes are right triangles: three corners, one square angle.
    for (const triangle of shapes.filter((shape) => shape.hasAttribute('opacity'))) {
      const d = triangle.getAttribute('d')!;
      expect(d).toMatch(/^M[\d.]+ [\d.]+(H[\d.]+V[\d.]+|V[\d.]+H[\d.]+)Z$/);
    }
  });
});
