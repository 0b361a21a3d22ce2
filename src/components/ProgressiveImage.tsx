import { useEffect, useLayoutEffect, useRef, useState, type ImgHTMLAttributes } from 'react';

import '../styles/progressiveImage.css';

export type ImageLoadingState = 'loading' | 'ready' | 'error';

export interface ProgressiveImageProps extends ImgHTMLAttributes<HTMLImageElement> {
  readonly onLoadingStateChange?: (state: ImageLoadingState) => void;
}

/**
 * An image that stays transparent over the surface colour until it has loaded, then fades in; its
 * state is on the element as `data-image-state`. Lazy loading stays the platform's own.
 */
export function ProgressiveImage({
  src,
  srcSet,
  className,
  decoding = 'async',
  onLoadingStateChange,
  onLoad,
  onError,
  alt = '',
  ...rest
}: ProgressiveImageProps) {
  const identity = `${src ?? ''}|${srcSet ?? ''}`;
  const element = useRef<HTMLImageElement>(null);
  const [held, setHeld] = useState<{ identity: string; state: ImageLoadingState }>({
    identity,
    state: 'loading',
  });
  const state = held.identity === identity ? held.state : 'loading';

  // A picture from the memory cache can finish before the load handler is attached.
  useLayoutEffect(() => {
    const image = element.current;
    const complete = image !== null && image.complete && image.naturalWidth > 0;
    setHeld((current) =>
      current.identity === identity && current.state === 'loading' && !complete
        ? current
        : { identity, state: complete ? 'ready' : 'loading' },
    );
  }, [identity]);

  const report = useRef(onLoadingStateChange);
  useLayoutEffect(() => {
    report.current = onLoadingStateChange;
  });
  useEffect(() => {
    report.current?.(state);
  }, [state]);

  return (
    <img
      {...rest}
      ref={element}
      src={src}
      srcSet={srcSet}
      alt={alt}
      decoding={decoding}
      className={['progressive-image', className ?? ''].filter(Boolean).join(' ')}
      data-image-state={state}
      onLoad={(event) => {
        setHeld({ identity, state: 'ready' });
        onLoad?.(event);
      }}
      onError={(event) => {
        setHeld({ identity, state: 'error' });
        onError?.(event);
      }}
    />
  );
}
