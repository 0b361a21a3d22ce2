// Code that runs inside the page under test (Chromium or the host's web view). Each function is
// self-contained: the runner sends its source text to the page, so it may use nothing from this
// module's scope.

/**
 * Deterministic UTF-8 text of exactly `size` bytes: catalog-like lines mixing ASCII and Chinese
 * (one, two, three and four-byte sequences), padded with ASCII spaces at the end.
 */
export function makeBenchText(size) {
  const words = ['维尔墨', '数字展厅', '岩板', '定制柜体', '门墙一体', '哑光', '胡桃木', '系列'];
  const lines = [];
  let bytes = 0;
  const utf8Length = (value) => {
    let length = 0;
    for (const character of value) {
      const point = character.codePointAt(0);
      length += point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    }
    return length;
  };
  for (let index = 0; ; index += 1) {
    const word = words[index % words.length];
    const line =
      `{"id":${index},"sku":"VM-${(index * 7919) % 100000}","title":"${word} ${index}",` +
      `"price":"¥${(index % 9000) + 100}.00","tag":"${index % 97 === 0 ? '🏠' : 'ok'}"}\n`;
    const length = utf8Length(line);
    if (bytes + length > size) break;
    lines.push(line);
    bytes += length;
  }
  return lines.join('') + ' '.repeat(size - bytes);
}

/**
 * Sets up the page: the text, its UTF-8 bytes and one timed round that reads the same body with
 * `readResponseText` and with the platform's own `response.text()`, in the order asked for.
 *
 * Sources of the body:
 * - "network": `fetch(url)` from the benchmark's own loopback server (timing includes the fetch);
 * - "stream": a Response over a ReadableStream that hands out the bytes in `chunkSize` pieces,
 *   the way a network body arrives;
 * - "buffer": a Response constructed from the whole byte array at once.
 */
export function installResponseTextBench(readResponseText, makeText, size, limit, chunkSize) {
  const text = makeText(size);
  const bytes = new TextEncoder().encode(text);
  if (bytes.byteLength !== size) throw new Error(`text is ${bytes.byteLength} bytes, not ${size}`);

  const chunked = () => {
    let offset = 0;
    return new ReadableStream({
      pull(controller) {
        if (offset >= bytes.byteLength) {
          controller.close();
          return;
        }
        const end = Math.min(offset + chunkSize, bytes.byteLength);
        controller.enqueue(bytes.subarray(offset, end));
        offset = end;
      },
    });
  };
  const sources = {
    network: (url) => fetch(url, { cache: 'no-store' }),
    stream: () => new Response(chunked()),
    buffer: () => new Response(bytes),
  };
  const readers = {
    platform: (response) => response.text(),
    readResponseText: (response) => readResponseText(response, limit),
  };

  async function timed(source, reader, url) {
    const started = performance.now();
    const response = await sources[source](url);
    const result = await readers[reader](response);
    const ms = performance.now() - started;
    // Checked outside the timed span: both readers must give back exactly the text.
    if (result !== text) throw new Error(`${reader} on ${source}: the text differs`);
    return ms;
  }

  /**
   * Where the time of one read goes: the reader loop (and how many chunks it gets), joining the
   * chunks, decoding them with a fatal and with a lenient TextDecoder, decoding chunk by chunk
   * (one fatal decoder in streaming mode, pieces joined), and the platform's whole text().
   */
  async function phases(source, url) {
    const at = [performance.now()];
    const reader = (await sources[source](url)).body.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      total += value.byteLength;
    }
    at.push(performance.now());
    const joined = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      joined.set(chunk, offset);
      offset += chunk.byteLength;
    }
    at.push(performance.now());
    const strict = new TextDecoder('utf-8', { fatal: true }).decode(joined);
    at.push(performance.now());
    const lenient = new TextDecoder('utf-8').decode(joined);
    at.push(performance.now());
    const streaming = new TextDecoder('utf-8', { fatal: true });
    const pieces = chunks.map((chunk) => streaming.decode(chunk, { stream: true }));
    pieces.push(streaming.decode());
    const perChunk = pieces.join('');
    at.push(performance.now());
    const whole = await (await sources[source](url)).text();
    at.push(performance.now());
    if (strict !== text || lenient !== text || perChunk !== text || whole !== text) {
      throw new Error('text differs');
    }
    const span = (index) => at[index + 1] - at[index];
    return {
      chunks: chunks.length,
      read: span(0),
      join: span(1),
      strictDecode: span(2),
      lenientDecode: span(3),
      perChunkDecode: span(4),
      platformText: span(5),
    };
  }

  return {
    characters: text.length,
    phases,
    async round(source, first, url) {
      const order =
        first === 'platform' ? ['platform', 'readResponseText'] : ['readResponseText', 'platform'];
      const ms = {};
      for (const reader of order) ms[reader] = await timed(source, reader, url);
      return ms;
    },
  };
}
