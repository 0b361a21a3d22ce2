/**
 * Intersection observers for interface tests: nothing intersects by itself; a test reports which
 * observed elements are in reach, as the engine would after a scroll.
 */
export class FakeIntersectionObserver {
  static instances: FakeIntersectionObserver[] = [];
  readonly observed = new Set<Element>();
  disconnected = false;

  constructor(
    readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeIntersectionObserver.instances.push(this);
  }

  observe(element: Element): void {
    this.observed.add(element);
  }

  unobserve(element: Element): void {
    this.observed.delete(element);
  }

  disconnect(): void {
    this.disconnected = true;
    this.observed.clear();
  }

  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }

  /** Reports each observed element that `intersects` selects as in reach, the others as not. */
  report(intersects: (element: Element) => boolean): void {
    if (this.disconnected || this.observed.size === 0) return;
    const entries = [...this.observed].map(
      (target) => ({ target, isIntersecting: intersects(target) }) as IntersectionObserverEntry,
    );
    this.callback(entries, this as unknown as IntersectionObserver);
  }

  static reset(): void {
    FakeIntersectionObserver.instances = [];
  }

  /** The live observers whose root margin matches. */
  static live(rootMargin?: string): FakeIntersectionObserver[] {
    return FakeIntersectionObserver.instances.filter(
      (observer) =>
        !observer.disconnected &&
        (rootMargin === undefined || observer.options.rootMargin === rootMargin),
    );
  }
}
