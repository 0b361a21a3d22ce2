import { ArrowDown, ArrowUpRight } from 'lucide-react';
import { useState, type Ref } from 'react';

import {
  chapterVariant,
  LINEAGE_CHAPTER_ID,
  MATERIALS_CHAPTER_ID,
  type BrandChapter,
  type BrandCover,
  type BrandMilestone,
  type BrandProfile,
  type BrandStat,
  type MaterialPartner,
} from '../../content/brandStory';
import { ProgressiveImage } from '../ProgressiveImage';

export const BRAND_LOGO = '/assets/brand/velmo-logo.png';

export function BrandCoverSection({
  cover,
  onAction,
}: {
  cover: BrandCover;
  onAction: () => void;
}) {
  return (
    <header className="brand-cover">
      <div className="brand-cover__text">
        <img className="brand-cover__logo" src={BRAND_LOGO} alt="VELMO 维尔墨" draggable={false} />
        <p className="brand-cover__eyebrow">{cover.eyebrow}</p>
        <h1 className="brand-cover__title">
          {cover.titleLines.map((line, index) => (
            <span key={index} className="brand-cover__title-line">
              {line}
            </span>
          ))}
        </h1>
        <p className="brand-cover__lead">{cover.lead}</p>
        {cover.actionTitle !== null && (
          <button type="button" className="brand-cover__action" onClick={onAction}>
            {cover.actionTitle}
            <ArrowDown size={16} aria-hidden />
          </button>
        )}
      </div>
      <div className="brand-cover__picture">
        <ProgressiveImage src={cover.imageUrl} alt="维尔墨家居空间" loading="eager" />
      </div>
    </header>
  );
}

export function BrandStats({ stats }: { stats: readonly BrandStat[] }) {
  if (stats.length === 0) return null;
  return (
    <section className="brand-stats" aria-label="品牌概览">
      <dl className="brand-stats__list">
        {stats.map((stat, index) => (
          <div key={stat.id || index} className="brand-stats__item">
            <dt className="brand-stats__label">{stat.label}</dt>
            <dd className="brand-stats__value">{stat.value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

export function ChapterNavigation({
  chapters,
  current,
  onOpen,
  navigationRef,
  railRef,
}: {
  chapters: readonly BrandChapter[];
  current: number;
  onOpen: (index: number) => void;
  navigationRef: Ref<HTMLElement>;
  railRef: Ref<HTMLDivElement>;
}) {
  return (
    <nav className="brand-nav" aria-label="公司与品牌章节" ref={navigationRef}>
      <span className="brand-nav__label">品牌叙事</span>
      <div className="brand-nav__rail" ref={railRef}>
        {chapters.map((chapter, index) => (
          <button
            key={chapter.id}
            type="button"
            className="brand-nav__item"
            aria-current={index === current ? 'location' : undefined}
            onClick={() => onOpen(index)}
          >
            {chapter.index !== '' && <span className="brand-nav__index">{chapter.index}</span>}
            {chapter.label}
          </button>
        ))}
      </div>
    </nav>
  );
}

function Timeline({ milestones }: { milestones: readonly BrandMilestone[] }) {
  if (milestones.length === 0) return null;
  return (
    <ol className="brand-timeline">
      {milestones.map((milestone, index) => (
        <li key={`${milestone.index}-${index}`} className="brand-timeline__item">
          <span className="brand-timeline__marker">{milestone.marker}</span>
          <span className="brand-timeline__place">{milestone.place}</span>
          <h3 className="brand-timeline__title">{milestone.title}</h3>
          <p className="brand-timeline__body">{milestone.body}</p>
        </li>
      ))}
    </ol>
  );
}

function PartnerLogo({ partner }: { partner: MaterialPartner }) {
  const [failed, setFailed] = useState(false);
  if (failed) return <span className="brand-partner__fallback">{partner.name}</span>;
  return (
    <img
      className="brand-partner__logo"
      src={partner.logoUrl}
      alt={partner.name}
      loading="lazy"
      decoding="async"
      onError={() => setFailed(true)}
    />
  );
}

function PartnerList({ partners }: { partners: readonly MaterialPartner[] }) {
  if (partners.length === 0) return null;
  return (
    <section className="brand-partners" aria-labelledby="brand-partners-title">
      <h3 id="brand-partners-title" className="brand-partners__title">
        国际选材品牌
      </h3>
      <ul className="brand-partners__list">
        {partners.map((partner) => (
          <li
            key={partner.id}
            className={`brand-partner brand-partner--${partner.logoVariant}`}
            data-partner={partner.id}
          >
            <span className="brand-partner__mark">
              <PartnerLogo key={partner.logoUrl} partner={partner} />
            </span>
            <span className="brand-partner__name">{partner.name}</span>
            <span className="brand-partner__origin">{partner.origin}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function ChapterSection({
  chapter,
  milestones,
  partners,
  chapterRef,
}: {
  chapter: BrandChapter;
  milestones: readonly BrandMilestone[];
  partners: readonly MaterialPartner[];
  chapterRef: (element: HTMLElement | null) => void;
}) {
  const titleId = `brand-chapter-${chapter.id}`;
  return (
    <section
      ref={chapterRef}
      className={`brand-chapter brand-chapter--${chapterVariant(chapter.id)}`}
      aria-labelledby={titleId}
      tabIndex={-1}
      data-chapter={chapter.id}
    >
      <div className="brand-chapter__heading">
        {chapter.index !== '' && <span className="brand-chapter__index">{chapter.index}</span>}
        {chapter.eyebrow !== '' && <p className="brand-chapter__eyebrow">{chapter.eyebrow}</p>}
        <h2 id={titleId} className="brand-chapter__title">
          {chapter.title || chapter.label}
        </h2>
      </div>
      <div className="brand-chapter__body">
        {chapter.lead.trim() !== '' && <p className="brand-chapter__lead">{chapter.lead}</p>}
        {chapter.paragraphs.map((paragraph, index) => (
          <p key={index} className="brand-chapter__paragraph">
            {paragraph}
          </p>
        ))}
        {chapter.bullets.length > 0 && (
          <ul className="brand-chapter__bullets">
            {chapter.bullets.map((bullet, index) => (
              <li key={index}>{bullet}</li>
            ))}
          </ul>
        )}
        {chapter.id === LINEAGE_CHAPTER_ID && <Timeline milestones={milestones} />}
        {chapter.id === MATERIALS_CHAPTER_ID && <PartnerList partners={partners} />}
      </div>
    </section>
  );
}

export function BrandProfileSection({
  profile,
  onOpenWebsite,
}: {
  profile: BrandProfile;
  onOpenWebsite: () => void;
}) {
  return (
    <section className="brand-profile" aria-labelledby="brand-profile-title">
      <p className="brand-profile__eyebrow">VELMO MAISON</p>
      <h2 id="brand-profile-title" className="brand-profile__title">
        {profile.title}
      </h2>
      {profile.summary !== '' && <p className="brand-profile__summary">{profile.summary}</p>}
      {profile.positioning !== '' && (
        <p className="brand-profile__positioning">{profile.positioning}</p>
      )}
      {profile.facts.length > 0 && (
        <ul className="brand-profile__facts">
          {profile.facts.map((fact, index) => (
            <li key={index}>{fact}</li>
          ))}
        </ul>
      )}
      <button type="button" className="brand-profile__website" onClick={onOpenWebsite}>
        <span className="brand-profile__website-text">
          <span className="brand-profile__website-title">查看品牌官方网站</span>
          <span className="brand-profile__website-note">品牌 · 产品 · 服务</span>
        </span>
        <ArrowUpRight size={18} aria-hidden />
      </button>
    </section>
  );
}
