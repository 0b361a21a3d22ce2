import { ArrowRight, GraduationCap, LoaderCircle } from 'lucide-react';
import { useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { deploymentProfile } from '../config/profile';
import { openAiPortal, type AiPortalId } from '../services/aiPortals';
import { ServiceError } from '../services/errors';
import '../styles/aiDesign.css';

interface PortalCard {
  readonly id: AiPortalId;
  readonly title: string;
  readonly label: string;
  readonly description: string;
  readonly capabilities: readonly string[];
  readonly index: string;
}

const PORTAL_CARDS: readonly PortalCard[] = [
  {
    id: 'dreamer',
    title: '梦享家',
    label: '灵感方案生成',
    description: '从户型与生活方式出发，快速形成可沟通、可继续深化的空间灵感方案。',
    capabilities: ['空间灵感', '方案预演', '客户沟通'],
    index: '01 / DREAMER',
  },
  {
    id: 'oru-design',
    title: '奥设计',
    label: '专业方案推演',
    description: '面向专业设计流程，完成空间、材质与软装的精细推演和方案表达。',
    capabilities: ['智能出图', '材质搭配', '方案汇报'],
    index: '02 / ORU',
  },
];

/** A service's own message, else the card's: a host command refuses with plain text. */
function failureText(card: PortalCard, error: unknown): string {
  return error instanceof ServiceError ? error.message : `${card.title}窗口未能打开，请重试。`;
}

const COURSE_POSTERS = ['oru-ai-efficiency', 'ai-interactive-presentation'].map(
  (id) =>
    `https://${deploymentProfile.cdnHost}/velmo/videos/ai-tutorials/2026-07-28/${id}/poster.jpg`,
);

function PortalCardButton({
  card,
  opening,
  disabled,
  onOpen,
}: {
  card: PortalCard;
  opening: boolean;
  disabled: boolean;
  onOpen: () => void;
}) {
  return (
    <button
      type="button"
      className={`ai-design-card ai-design-card--${card.id}`}
      aria-label={`在新窗口中打开${card.title}`}
      aria-busy={opening}
      disabled={disabled}
      onClick={onOpen}
    >
      <span className="ai-design-card__index">{card.index}</span>
      <span className="ai-design-card__label">{card.label}</span>
      <span className="ai-design-card__title">{card.title}</span>
      <span className="ai-design-card__description">{card.description}</span>
      <span className="ai-design-card__tags">
        {card.capabilities.map((capability) => (
          <span key={capability} className="ai-design-card__tag">
            {capability}
          </span>
        ))}
      </span>
      <span className="ai-design-card__action">
        {opening ? '正在打开' : '进入设计工作台'}
        {opening ? (
          <LoaderCircle className="spin" size={16} aria-hidden />
        ) : (
          <ArrowRight size={16} aria-hidden />
        )}
      </span>
    </button>
  );
}

export function AiDesignPage() {
  const navigate = useNavigate();
  const [opening, setOpening] = useState<AiPortalId | null>(null);
  const [error, setError] = useState('');
  const busy = useRef(false);

  const open = async (card: PortalCard) => {
    if (busy.current) return;
    busy.current = true;
    setOpening(card.id);
    setError('');
    try {
      await openAiPortal(card.id);
    } catch (failure) {
      setError(failureText(card, failure));
    } finally {
      busy.current = false;
      setOpening(null);
    }
  };

  return (
    <div className="ai-design-page">
      <header className="ai-design-hero">
        <div>
          <p className="ai-design-hero__eyebrow">Spatial Intelligence</p>
          <h1 className="ai-design-hero__title">VELMO AI 设计</h1>
          <p className="ai-design-hero__lead">
            选择合适的设计工具进入工作台，或先从学习中心掌握快速出图与方案表达。
          </p>
        </div>
        <div className="ai-design-hero__signature" aria-hidden>
          <span>VELMO</span>
          <small>AI · STUDIO</small>
        </div>
      </header>

      <section className="ai-design-cards" aria-label="AI 设计平台">
        {PORTAL_CARDS.map((card) => (
          <PortalCardButton
            key={card.id}
            card={card}
            opening={opening === card.id}
            disabled={opening !== null}
            onOpen={() => void open(card)}
          />
        ))}
      </section>

      <section className="ai-design-academy" aria-labelledby="ai-design-academy-title">
        <div className="ai-design-academy__text">
          <p className="ai-design-academy__eyebrow">VELMO AI LEARNING</p>
          <h2 id="ai-design-academy-title" className="ai-design-academy__title">
            AI 学习中心
          </h2>
          <p className="ai-design-academy__lead">
            通过短课程掌握快速出图、软装搭配与交互式方案汇报。
          </p>
          <button
            type="button"
            className="ai-design-academy__action"
            onClick={() => void navigate('/ai-design/academy')}
          >
            <GraduationCap size={16} aria-hidden />2 节课程
            <ArrowRight size={16} aria-hidden />
          </button>
        </div>
        <div className="ai-design-academy__posters" aria-hidden>
          {COURSE_POSTERS.map((poster) => (
            <img key={poster} src={poster} alt="" loading="lazy" decoding="async" />
          ))}
        </div>
      </section>

      {error !== '' && (
        <p className="ai-design-page__error" role="status" aria-live="polite">
          {error}
        </p>
      )}
    </div>
  );
}
