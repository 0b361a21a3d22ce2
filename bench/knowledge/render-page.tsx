// The knowledge page as the client ships it, with the answering client replaced by one that
// plays a prepared answer (render.mjs builds this page with that substitution): deltas arrive in
// reads of a given size and pace, or the whole answer arrives at once. Reports when the final
// answer is on screen, how many times the answer's DOM changed and React's render time.
import { Profiler } from 'react';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';

import { KnowledgePage } from '../../src/pages/KnowledgePage';
import '../../src/styles/tokens.css';
import '../../src/styles/base.css';
import '../../src/styles/markdown.css';
import '../../src/styles/knowledge.css';

export interface BenchPlan {
  readonly answer: string;
  /** Empty: the whole answer arrives at the end (rendered once). */
  readonly deltas: readonly string[];
  readonly deltasPerRead: number;
  /** Pause before each read: 0 gives the next read as soon as the page is free. */
  readonly readPauseMs: number;
}

interface BenchState {
  plan: BenchPlan | null;
  reactMs: number;
  commits: number;
}

declare global {
  interface Window {
    __knowledgeBench: BenchState;
    __knowledgeBenchRun: (plan: BenchPlan) => Promise<{
      wallMs: number;
      reactMs: number;
      commits: number;
      mutations: number;
      characters: number;
    }>;
  }
}

window.__knowledgeBench = { plan: null, reactMs: 0, commits: 0 };

const root = createRoot(document.getElementById('root')!);
root.render(
  <Profiler
    id="knowledge"
    onRender={(_id, _phase, actualDuration) => {
      window.__knowledgeBench.reactMs += actualDuration;
      window.__knowledgeBench.commits += 1;
    }}
  >
    <div style={{ height: '100vh' }}>
      <MemoryRouter initialEntries={['/knowledge']}>
        <KnowledgePage canUseSpeech={false} />
      </MemoryRouter>
    </div>
  </Profiler>,
);

window.__knowledgeBenchRun = async (plan) => {
  const bench = window.__knowledgeBench;
  (document.querySelector('.knowledge-panel__new') as HTMLButtonElement | null)?.click();
  await new Promise((settle) => setTimeout(settle, 50));
  bench.plan = plan;
  bench.reactMs = 0;
  bench.commits = 0;
  const log = document.querySelector('.knowledge-chat__log')!;
  let mutations = 0;
  const observer = new MutationObserver(() => (mutations += 1));
  observer.observe(log, { childList: true, subtree: true, characterData: true });
  const start = performance.now();
  (document.querySelector('.knowledge-starter') as HTMLButtonElement).click();
  await new Promise<void>((settle) => {
    const check = () => {
      const answer = [...document.querySelectorAll('.knowledge-message__answer')].pop();
      if (answer !== undefined && !answer.classList.contains('markdown--streaming')) settle();
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
  // The frame after the final commit: layout and paint of the final answer are included.
  await new Promise((settle) => requestAnimationFrame(() => setTimeout(settle, 0)));
  const wallMs = performance.now() - start;
  observer.disconnect();
  const answer = [...document.querySelectorAll('.knowledge-message__answer')].pop()!;
  return {
    wallMs,
    reactMs: bench.reactMs,
    commits: bench.commits,
    mutations,
    characters: answer.textContent?.length ?? 0,
  };
};
