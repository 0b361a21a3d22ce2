import { ArrowRight, Bot, Search, Sparkles, Video, Warehouse, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router';

import { ProgressiveImage } from '../components/ProgressiveImage';
import type { FeaturePermissions } from '../components/search/searchIndex';
import { loadBrand, loadVideos } from '../content/content';
import { loadProducts } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import '../styles/home.css';

const FALLBACK_HERO = {
  imageUrl: '/assets/brand/velmo-hero.jpg',
  eyebrow: 'VELMO WHOLE-HOME SYSTEM',
  lead: '为门店展示、客户沟通与设计提案而构建的全屋一体化内容工作台。',
};

interface ExperienceCard {
  readonly number: string;
  readonly title: string;
  readonly text: string;
  readonly href: string;
  readonly Icon: LucideIcon;
  readonly allowed: boolean;
}

/** The three experiences; a hidden card keeps the numbers of the others. */
function experienceCards(canUseFactoryLive: boolean, canUseKnowledge: boolean): ExperienceCard[] {
  const cards: ExperienceCard[] = [
    {
      number: '01',
      title: '案例视频',
      text: '沉浸观看真实落地',
      href: '/case-videos',
      Icon: Video,
      allowed: true,
    },
    {
      number: '02',
      title: '工厂监控直播',
      text: '连接制造现场',
      href: '/factory-live',
      Icon: Warehouse,
      allowed: canUseFactoryLive,
    },
    {
      number: '03',
      title: 'AI 资料问答',
      text: '从专业资料中获取答案',
      href: '/knowledge',
      Icon: Bot,
      allowed: canUseKnowledge,
    },
  ];
  return cards.filter((card) => card.allowed);
}

function Hero({ canUseShowroom }: { canUseShowroom: boolean }) {
  const hero = useAsyncData(loadBrand, 'brand').data?.hero;
  return (
    <section className="home-hero" aria-labelledby="home-hero-title">
      <div className="home-hero__text">
        <p className="home-hero__eyebrow">{hero?.eyebrow || FALLBACK_HERO.eyebrow}</p>
        <h2 id="home-hero-title" className="home-hero__title">
          {hero?.title || (
            <>
              <span>让空间、材质与工艺</span>
              <span>成为可被感知的品质</span>
            </>
          )}
        </h2>
        <p className="home-hero__lead">{hero?.subtitle || FALLBACK_HERO.lead}</p>
        <div className="home-hero__actions">
          {canUseShowroom && (
            <Link to="/showroom" className="home-hero__action home-hero__action--primary">
              进入智慧展厅
              <ArrowRight size={16} aria-hidden />
            </Link>
          )}
          <Link to="/products" className="home-hero__action">
            浏览产品体系
          </Link>
        </div>
        <p className="home-hero__caption">
          <span>柜 · 门 · 墙 · 软装 · 成品 · 五金</span>
          <span>WHOLE HOME / 2026</span>
        </p>
      </div>
      <div className="home-hero__picture">
        <ProgressiveImage
          src={hero?.imageUrl || FALLBACK_HERO.imageUrl}
          alt="维尔墨全屋空间"
          loading="eager"
        />
      </div>
    </section>
  );
}

function SectionHead({
  eyebrow,
  title,
  id,
  children,
}: {
  eyebrow: string;
  title: string;
  id: string;
  children?: ReactNode;
}) {
  return (
    <div className="home-section__head">
      <div>
        <p className="home-section__eyebrow">{eyebrow}</p>
        <h2 id={id} className="home-section__title">
          {title}
        </h2>
      </div>
      {children}
    </div>
  );
}

function SmartExperience({
  canUseFactoryLive,
  canUseKnowledge,
}: {
  canUseFactoryLive: boolean;
  canUseKnowledge: boolean;
}) {
  return (
    <section className="home-section" aria-labelledby="home-experience-title">
      <SectionHead eyebrow="SMART EXPERIENCE" title="智慧体验" id="home-experience-title">
        <p className="home-section__lead">把讲解、查看与决策集中在同一个现场工作流中。</p>
      </SectionHead>
      <div className="home-experiences">
        {experienceCards(canUseFactoryLive, canUseKnowledge).map(
          ({ number, title, text, href, Icon }) => (
            <Link key={href} to={href} className="home-experience">
              <span className="home-experience__number">{number}</span>
              <Icon className="home-experience__icon" size={24} strokeWidth={1.5} aria-hidden />
              <span className="home-experience__title">{title}</span>
              <span className="home-experience__text">{text}</span>
              <ArrowRight className="home-experience__arrow" size={18} aria-hidden />
            </Link>
          ),
        )}
      </div>
    </section>
  );
}

function LibraryCard({
  figure,
  title,
  text,
  href,
}: {
  figure: string;
  title: string;
  text: string;
  href: string;
}) {
  return (
    <Link to={href} className="home-library__card">
      <span className="home-library__figure">{figure}</span>
      <span className="home-library__title">{title}</span>
      <span className="home-library__text">{text}</span>
    </Link>
  );
}

const countOf = (items: readonly unknown[] | undefined) =>
  items === undefined ? '—' : String(items.length);

function ContentLibrary({ canUseShowroom }: { canUseShowroom: boolean }) {
  const products = useAsyncData(loadProducts, 'products').data?.products;
  const videos = useAsyncData(loadVideos, 'videos').data?.brandVideos;
  return (
    <section className="home-section" aria-labelledby="home-library-title">
      <SectionHead eyebrow="CONTENT LIBRARY" title="内容总览" id="home-library-title">
        <Link to="/search" className="home-section__link">
          <Search size={15} aria-hidden />
          查找全部内容
        </Link>
      </SectionHead>
      <div className="home-library">
        <LibraryCard
          figure={countOf(products)}
          title="产品与材质"
          text="七大产品系统与 15 组材质样本"
          href="/products"
        />
        {canUseShowroom && (
          <LibraryCard
            figure="17,809"
            title="智慧展厅图片"
            text="按空间、风格、工艺快速筛选"
            href="/showroom"
          />
        )}
        <LibraryCard
          figure={countOf(videos)}
          title="品牌影片"
          text="制造、材料与品牌表达"
          href="/videos"
        />
        <LibraryCard
          figure="24"
          title="专业资料"
          text="画册、手册、设计与运营知识"
          href="/documents"
        />
        <Link to="/ai-design" className="home-library__card home-library__card--tools">
          <span className="home-library__eyebrow">
            <Sparkles size={14} aria-hidden />
            DESIGN TOOLS
          </span>
          <span className="home-library__title">VELMO AI 设计</span>
          <span className="home-library__text">梦享家与奥设计，直接进入创作</span>
        </Link>
      </div>
    </section>
  );
}

/** The starting page: brand hero, the live and assistant features, the library at a glance. */
export function HomePage({
  canUseShowroom = true,
  canUseFactoryLive = true,
  canUseKnowledge = true,
}: FeaturePermissions) {
  return (
    <div className="home-page">
      <Hero canUseShowroom={canUseShowroom} />
      <SmartExperience canUseFactoryLive={canUseFactoryLive} canUseKnowledge={canUseKnowledge} />
      <ContentLibrary canUseShowroom={canUseShowroom} />
    </div>
  );
}
