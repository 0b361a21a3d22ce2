import { describe, expect, it } from 'vitest';

import { articleMarkdown } from './articleMarkdown';

/** The converted form of one line that is not the first. */
function converted(line: string): string {
  return articleMarkdown(`标题\n${line}`).split('\n')[1];
}

describe('article lines', () => {
  it.each([
    ['一、选材要点', '## 一、选材要点'],
    ['十二、收口', '## 十二、收口'],
    ['🔥 热销搭配', '### 🔥 热销搭配'],
    ['✅适用空间：', '### ✅适用空间：'],
    ['✅ 注意事项:', '### ✅ 注意事项:'],
    ['✅适用空间：客厅', '✅适用空间：客厅  '],
    ['1. 测量门洞', '- 1\\. 测量门洞'],
    ['12、安装合页', '- 12、安装合页'],
    ['（3）检查缝隙', '- （3）检查缝隙'],
    ['(4) 清洁表面', '- (4) 清洁表面'],
    ['门板厚度为 40 毫米', '门板厚度为 40 毫米  '],
    ['一二三木门', '一二三木门  '],
    ['尾随空白   \t', '尾随空白  '],
    ['', ''],
    ['   ', ''],
  ])('%j becomes %j', (line, markdown) => {
    expect(converted(line)).toBe(markdown);
  });
});

describe('articles', () => {
  it('makes the first line the title and normalises line breaks', () => {
    expect(articleMarkdown('静音木门\r\n一、结构\r\r1. 门芯\n')).toBe(
      '# 静音木门\n## 一、结构\n\n- 1\\. 门芯\n',
    );
  });

  it('has no title when the first line is blank', () => {
    expect(articleMarkdown('\n静音木门\n一、结构')).toBe('\n静音木门  \n## 一、结构');
  });

  it('keeps a plain line after a point out of that point', () => {
    expect(articleMarkdown('验收\n1、逐项签字\n调试完毕后撤场\n（2）清场')).toBe(
      '# 验收\n- 1、逐项签字\n\n调试完毕后撤场  \n- （2）清场',
    );
  });
});
