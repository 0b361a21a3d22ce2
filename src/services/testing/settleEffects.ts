/**
 * Makes `findBy…` and `waitFor` return only after React has run the effects of the render they
 * saw. React commits a render from a resolved promise at once but runs its effects (window key
 * listeners, off-screen picture loads) in a scheduler task on `setImmediate`; the library's own
 * settling waits on a zero timeout, which a busy machine fires first, so a test could press a
 * key before the page listened for it. One more turn of the immediate queue, captured before
 * any test fakes timers, runs that task.
 */
const realSetImmediate = setImmediate;

/** One turn of the immediate queue, the one React's scheduler works on. */
export const nextImmediate = () => new Promise<void>((resolve) => realSetImmediate(resolve));

if (typeof document !== 'undefined') {
  const { configure, getConfig } = await import('@testing-library/react');
  const settle = getConfig().asyncWrapper;
  configure({
    asyncWrapper: (callback) =>
      settle(async () => {
        const result = await callback();
        await nextImmediate();
        return result;
      }),
  });
}
