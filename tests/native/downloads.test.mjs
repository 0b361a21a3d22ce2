// Downloads through the real commands of the automation host against the local service stack:
// a film saved through the dialog with its progress in order, one picture save at a time, and the
// fault matrix. In every failing row an existing destination keeps its bytes (or, when the
// restore itself is refused, stays as its hidden backup) and no temporary file is left behind.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  automationHostPid,
  connectDownloadProbe,
  servedByStack as served,
  stackControl,
} from './download-probe.mjs';
import {
  removeHome,
  runDevstack as runStack,
  startDisplay,
  startHost,
  waitFor,
} from './harness.mjs';

const cdn = 'https://cdn.velmo.test';
const FILM_PATH = '/velmo/videos/brand/velmo-brand-film-2026/master.mp4';
const FILM = cdn + FILM_PATH;
const ORIGINAL = `${cdn}/velmo/picture-gallery/originals/vp000002.jpg`;
const GENERATED = `${cdn}/velmo/app-content/media/public/bench/`;
const OLD = Buffer.from("the user's earlier file");

let display;
let host;
let probe;
let stackPid;
let work;

const runDevstack = (...args) => runStack(join(work, 'stack.log'), ...args);

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

let downloads = 0;
/** Runs one download into `folder/name` and gives the command's reply and its id. */
async function download(command, args, folder, name) {
  const downloadId = `matrix_${(downloads += 1)}`;
  const id = await probe.send(command, { suggestedFilename: 'x', downloadId, ...args });
  await probe.choose(join(folder, name));
  return { reply: await probe.answer(id), downloadId };
}

function freshFolder(existing) {
  const folder = mkdtempSync(join(work, 'folder-'));
  if (existing) writeFileSync(join(folder, existing), OLD);
  return folder;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'velmo-downloads-'));
  stackPid = runDevstack('start');
  display = await startDisplay();
  host = await startHost(display.display, { home: join(work, 'home') });
  await waitFor(
    () => host.execute('return typeof window.__VELMO_DESKTOP_BRIDGE__ === "object"'),
    'the bridge marker',
  );
  probe = await connectDownloadProbe(host);
});

after(async () => {
  try {
    await host?.stop();
    await display?.stop();
  } finally {
    if (stackPid) runDevstack('stop', stackPid);
    if (host) await removeHome(host.home);
    if (work) rmSync(work, { recursive: true, force: true });
  }
});

test('a film is saved through the dialog, its progress reported in order', async () => {
  const expected = served(FILM);
  const folder = freshFolder('品牌故事.mp4');
  const id = await probe.send('download_video', {
    url: FILM,
    suggestedFilename: '品牌故事.MP4',
    downloadId: 'video_1_native',
  });
  const dialog = await probe.nextDialog();
  assert.deepEqual(dialog, {
    parent: 'main',
    title: '保存视频',
    suggestedName: '品牌故事.mp4',
    filters: [{ name: '视频文件', patterns: ['*.mp4', '*.m4v', '*.mov', '*.webm'] }],
  });
  await probe.answerDialog(join(folder, '品牌故事.mp4'));
  const reply = await probe.answer(id);
  assert.deepEqual(reply.value, { cancelled: false, fileName: '品牌故事.mp4' });
  assert.deepEqual(readFileSync(join(folder, '品牌故事.mp4')), expected);
  assert.deepEqual(readdirSync(folder), ['品牌故事.mp4']);

  const events = await waitFor(async () => {
    const seen = await probe.progressOf('video_1_native');
    return seen.at(-1)?.downloadedBytes === expected.length ? seen : null;
  }, 'the last progress event');
  assert.ok(events.every((e) => e.event === 'velmo-video-download-progress'));
  // The payload's members in the documented order, as the page receives them.
  const order = await host.execute(
    `const event = window.__downloadProbe.events.find(
       (e) => e.payload && e.payload.downloadId === arguments[0]);
     return Object.keys(event.payload).join(' ');`,
    ['video_1_native'],
  );
  assert.equal(order, 'downloadId downloadedBytes totalBytes percentage');
  assert.deepEqual(events[0], {
    event: 'velmo-video-download-progress',
    downloadId: 'video_1_native',
    downloadedBytes: 0,
    totalBytes: expected.length,
    percentage: 0,
  });
  assert.equal(events.at(-1).percentage, 100);
  for (let i = 1; i < events.length; i += 1) {
    assert.ok(events[i].downloadedBytes >= events[i - 1].downloadedBytes, 'bytes go backwards');
  }
});

test('a second picture save while the first dialog is open is refused', async () => {
  const args = {
    url: ORIGINAL,
    suggestedFilename: '客厅',
    expectedSha256: sha256(served(ORIGINAL)),
  };
  const first = await probe.send('download_image', { ...args, downloadId: 'image_first' });
  const dialog = await probe.nextDialog();
  assert.equal(dialog.title, '保存智慧展厅原图');
  const second = await probe.call('download_image', { ...args, downloadId: 'image_second' });
  assert.equal(second.error, '已有图片正在保存，请稍候');
  await probe.answerDialog(null);
  assert.deepEqual((await probe.answer(first)).value, { cancelled: true, fileName: null });

  const folder = freshFolder();
  const { reply } = await download('download_image', args, folder, '客厅.jpg');
  assert.deepEqual(reply.value, { cancelled: false, fileName: '客厅.jpg' });
  assert.equal(sha256(readFileSync(join(folder, '客厅.jpg'))), args.expectedSha256);
});

// One row per fault: the stack's fault for the next request (if any), the renames the host refuses,
// the download, and what the folder holds afterwards.
const film = (overrides = {}) => ['download_video', { url: FILM, ...overrides }, 'film.mp4'];
const picture = (url, expectedSha256 = 'a'.repeat(64)) => [
  'download_image',
  { url, expectedSha256 },
  'picture.jpg',
];
const MATRIX = [
  {
    row: 'cut body',
    fault: { path: FILM_PATH, kind: 'cut-body', afterBytes: 20_000 },
    download: film(),
    error: /^视频下载中断：/u,
  },
  {
    row: 'cut mid-way through a large stream',
    fault: {
      path: '/velmo/app-content/media/public/bench/*',
      kind: 'cut-body',
      afterBytes: 3 << 20,
    },
    download: film({ url: `${GENERATED}film-8388608.mp4` }),
    error: /^视频下载中断：/u,
  },
  {
    row: 'wrong length',
    fault: { path: FILM_PATH, kind: 'wrong-length', declaredLength: 50_000_000 },
    download: film(),
    error: /^视频下载中断：/u,
  },
  {
    row: 'wrong digest',
    fault: { path: '/velmo/picture-gallery/originals/vp000002.jpg', kind: 'wrong-digest' },
    download: () => picture(ORIGINAL, sha256(served(ORIGINAL))),
    error: /^图片完整性校验失败，请重新下载$/u,
  },
  {
    row: 'wrong type',
    fault: { path: FILM_PATH, kind: 'content-type', contentType: 'text/html; charset=utf-8' },
    download: film(),
    error: /^服务器返回的内容不是可下载视频$/u,
  },
  {
    row: 'redirect',
    fault: { path: FILM_PATH, kind: 'redirect', location: `${cdn}/velmo/videos/brand/other.mp4` },
    download: film(),
    error: /^视频服务器返回异常（302 Found）$/u,
  },
  {
    row: '404',
    fault: { path: FILM_PATH, kind: 'status', status: 404 },
    download: film(),
    error: /^视频服务器返回异常（404 Not Found）$/u,
  },
  {
    row: 'declared over the 8 GiB cap',
    download: film({ url: `${GENERATED}film-8589934593.mp4` }),
    error: /^视频文件超过 8 GB 安全上限$/u,
  },
  {
    row: 'no length, counted past the 128 MiB cap',
    fault: { path: '/velmo/app-content/media/public/bench/*', kind: 'no-length' },
    download: picture(`${GENERATED}picture-134217729.jpg`),
    error: /^图片文件超过 128 MB 安全上限$/u,
  },
  {
    row: 'no length: saved, without totals',
    fault: { path: FILM_PATH, kind: 'no-length' },
    download: film(),
    saved: FILM,
    totals: null,
  },
  {
    row: 'a stall mid-way is waited out',
    fault: {
      path: '/velmo/app-content/media/public/bench/*',
      kind: 'stall',
      afterBytes: 1 << 20,
      stallMs: 1500,
    },
    download: film({ url: `${GENERATED}film-2097152.mp4` }),
    saved: `${GENERATED}film-2097152.mp4`,
  },
  {
    row: 'rename refused, no earlier file',
    refuse: ['commit'],
    existing: false,
    download: film(),
    error: /^无法保存到所选位置：Permission denied$/u,
  },
  {
    row: 'rename refused, earlier file restored',
    refuse: ['commit'],
    download: film(),
    error: /^新视频落盘失败，原文件已恢复：Permission denied$/u,
  },
  {
    row: 'restore refused: the earlier file stays as its backup',
    refuse: ['commit', 'restore'],
    download: film(),
    error: /^新视频落盘失败，原文件仍保留在同目录备份中：Permission denied；Permission denied$/u,
    backupKept: true,
  },
];

for (const spec of MATRIX) {
  test(`fault matrix: ${spec.row}`, async () => {
    const [command, args, name] =
      typeof spec.download === 'function' ? spec.download() : spec.download;
    await stackControl('reset');
    if (spec.fault) await stackControl('faults', spec.fault);
    await probe.call('automation_refuse_renames', { steps: spec.refuse ?? [] });
    const existing = spec.existing === false ? undefined : name;
    const folder = freshFolder(existing);
    const { reply, downloadId } = await download(command, args, folder, name);
    await probe.call('automation_refuse_renames', { steps: [] });

    const names = readdirSync(folder);
    if (spec.saved) {
      assert.equal(reply.error, undefined, reply.error);
      assert.deepEqual(readFileSync(join(folder, name)), served(spec.saved));
      assert.deepEqual(names, [name]);
      if (spec.totals === null) {
        const events = await probe.progressOf(downloadId);
        assert.ok(events.length > 0);
        assert.ok(events.every((e) => e.totalBytes === null && e.percentage === null));
      }
      return;
    }
    assert.match(reply.error ?? '', spec.error);
    if (spec.backupKept) {
      assert.equal(names.length, 1);
      assert.match(names[0], /^\.film\.mp4\.\d+\.\d+\.backup$/u);
      assert.deepEqual(readFileSync(join(folder, names[0])), OLD);
    } else if (existing) {
      assert.deepEqual(names, [name]);
      assert.deepEqual(readFileSync(join(folder, name)), OLD);
    } else {
      assert.deepEqual(names, []);
    }
  });
}

// Last: it ends the host.
test('fault matrix: the host killed mid-stream leaves no file behind', async () => {
  await stackControl('reset');
  await stackControl('faults', {
    path: '/velmo/app-content/media/public/bench/*',
    kind: 'stall',
    afterBytes: 256 << 10,
    stallMs: 3000,
  });
  const folder = freshFolder('film.mp4');
  await probe.send('download_video', {
    url: `${GENERATED}film-2097152.mp4`,
    suggestedFilename: 'x',
    downloadId: 'video_killed',
  });
  await probe.choose(join(folder, 'film.mp4'));
  await waitFor(async () => {
    const events = await probe.progressOf('video_killed');
    return events.some((e) => e.downloadedBytes > 0);
  }, 'bytes of the download');
  const pid = automationHostPid(host.home);
  assert.ok(pid, 'the host process');
  process.kill(pid, 'SIGKILL');
  await waitFor(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, 'the host to end');
  assert.deepEqual(readdirSync(folder), ['film.mp4']);
  assert.deepEqual(readFileSync(join(folder, 'film.mp4')), OLD);
});
