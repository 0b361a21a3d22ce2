import { BrandMark } from '../components/BrandMark';
import { StartupReadiness } from './StartupReadiness';

/** Root of the interface. Sign-in, routes and the shell arrive with their own modules. */
export function App() {
  return (
    <>
      <StartupReadiness />
      <main className="app-welcome" aria-label="VELMO 维尔墨数字展厅">
        <BrandMark />
        <p className="app-welcome__caption">全屋一体化家居定制数字展厅</p>
      </main>
    </>
  );
}
